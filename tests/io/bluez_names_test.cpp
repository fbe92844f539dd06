// Device names from a BlueZ of our own on a private bus of the system's
// dbus-daemon (skipped where there is none).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/owned.h"
#include "io/bluetooth/bluez_names.h"
#include "tests/support/captured_stream.h"
#include "tests/support/scratch.h"

// posix_spawn hands the test's own environment to the daemon through this; POSIX leaves the
// declaration to the program.
extern char **environ;

namespace {

// SetUp checks that this exact path can be executed, and the constructor of PrivateBus starts the
// same one.
constexpr const char *daemonPath = "/usr/bin/dbus-daemon";

// A dbus-daemon listening in a scratch directory, made the system bus for
// the life of the object.
class PrivateBus {
 public:
  PrivateBus() {
    path_ = scratch_.file("bus");
    std::string config = scratch_.file("bus.conf");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // The daemon started below has to find it complete.
    std::ofstream(config) << "<busconfig>\n"
                             "  <listen>unix:path="
                          << path_
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow user=\"*\"/><allow own=\"*\"/>\n"
                             "    <allow send_destination=\"*\"/><allow receive_sender=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    std::string option = "--config-file=" + config;
    // The casts only satisfy the char *const[] that posix_spawn takes. With --nofork the daemon
    // stays in the spawned process, so pid_ is the process the destructor has to end.
    char *arguments[] = {const_cast<char *>(daemonPath), const_cast<char *>(option.c_str()),
                         const_cast<char *>("--nofork"), nullptr};
    // Its complaints about limits it may not raise here are not the test's.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn returns an error number and leaves pid_ unspecified on failure, hence the
    // explicit -1.
    if (posix_spawn(&pid_, daemonPath, &actions, nullptr, arguments, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The socket accepts connections some time after the spawn, so it is probed every 10 ms, 500
    // times at most: about five seconds. A failed spawn ends the loop at once. Giving up is not
    // reported here; the fixture asks listening() again.
    for (int tries = 0; pid_ > 0 && tries < 500 && !listening(); tries += 1) usleep(10000);

    // The old value is copied before setenv may overwrite the storage getenv points into. The flag
    // tells an unset variable from an empty one.
    if (const char *old = getenv("DBUS_SYSTEM_BUS_ADDRESS")) saved_ = old, hadOld_ = true;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address().c_str(), 1);
  }
  // Puts the variable back, then ends the daemon and reaps it. Members are destroyed after this
  // body, so scratch_ outlives the process that uses its files.
  ~PrivateBus() {
    if (hadOld_) {
      setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_.c_str(), 1);
    } else {
      unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would signal and reap the same process and restore the variable a second time.
  PrivateBus(const PrivateBus &) = delete;
  PrivateBus &operator=(const PrivateBus &) = delete;

  // Tells by a real connection, closed again at once, whether the daemon accepts clients.
  bool listening() const {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The >= keeps room for the terminating zero: with the 108 bytes Linux has in sun_path, a path
    // of 107 characters is the longest taken.
    if (path_.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool connected = fd != -1 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    if (fd != -1) ::close(fd);
    return connected;
  }
  std::string address() const { return "unix:path=" + path_; }

 private:
  ScratchDirectory scratch_;
  std::string path_;
  // Stays at -1 without a daemon. The checks for a positive value matter, since kill with -1 would
  // signal every process the user may signal.
  pid_t pid_ = -1;
  std::string saved_;
  bool hadOld_ = false;
};

// Answers GetManagedObjects as BlueZ does: an adapter, a named device, a
// device without a name.
int getManagedObjects(sd_bus_message *call, void *data, sd_bus_error *error) {
  sd_bus_message *reply = nullptr;
  int result = sd_bus_message_new_method_return(call, &reply);
  if (result < 0) return result;
  sd_bus_message_open_container(reply, 'a', "{oa{sa{sv}}}");

  // Writes one object: its path, an interface with no properties, then the given interface. The
  // callback runs while the innermost a{sv} is open and may append just {sv} entries; the four
  // closes undo the four opens from the inside out.
  auto object = [&](const char *path, const char *interface, auto properties) {
    sd_bus_message_open_container(reply, 'e', "oa{sa{sv}}");
    sd_bus_message_append(reply, "o", path);
    sd_bus_message_open_container(reply, 'a', "{sa{sv}}");
    sd_bus_message_append(reply, "{sa{sv}}", "org.freedesktop.DBus.Introspectable", 0);
    sd_bus_message_open_container(reply, 'e', "sa{sv}");
    sd_bus_message_append(reply, "s", interface);
    sd_bus_message_open_container(reply, 'a', "{sv}");
    properties();
    sd_bus_message_close_container(reply);
    sd_bus_message_close_container(reply);
    sd_bus_message_close_container(reply);
    sd_bus_message_close_container(reply);
  };
  // The adapter has the same address as the first device and a name too, so a lookup by address
  // that ignored the interface could answer "the adapter".
  object("/org/bluez/hci0", "org.bluez.Adapter1", [&] {
    sd_bus_message_append(reply, "{sv}", "Address", "s", "00:A0:96:12:34:56");
    sd_bus_message_append(reply, "{sv}", "Name", "s", "the adapter");
  });
  // Name comes after an int16 and a string array, so the reader has to step over values of other
  // types to reach it. The 1 after "as" is the array's length.
  object("/org/bluez/hci0/dev_00_A0_96_12_34_56", "org.bluez.Device1", [&] {
    sd_bus_message_append(reply, "{sv}", "RSSI", "n", int16_t(-40));
    sd_bus_message_append(reply, "{sv}", "Address", "s", "00:A0:96:12:34:56");
    sd_bus_message_append(reply, "{sv}", "UUIDs", "as", 1, "00001101-0000-1000-8000-00805f9b34fb");
    sd_bus_message_append(reply, "{sv}", "Name", "s", "Focus 40 Blue");
  });
  // Alias is a proper string here while Name is a number. The expected result is no name, so Alias
  // does not stand in for it.
  object("/org/bluez/hci0/dev_00_11_22_33_44_55", "org.bluez.Device1", [&] {
    sd_bus_message_append(reply, "{sv}", "Address", "s", "00:11:22:33:44:55");
    sd_bus_message_append(reply, "{sv}", "Alias", "s", "00-11-22-33-44-55");
    sd_bus_message_append(reply, "{sv}", "Name", "u", 7u);
  });

  sd_bus_message_close_container(reply);
  // With a null bus the reply goes out on the connection the message belongs to. The unref then
  // drops this function's own reference.
  result = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return result;
}

// sd-bus keeps the object manager's interface for its own vtables, so the
// call is taken before they see it.
int answerObjectManager(sd_bus_message *message, void *data, sd_bus_error *error) {
  // Zero tells sd-bus that the message was not handled, so it goes on to the other handlers.
  if (!sd_bus_message_is_method_call(message, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects")) return 0;
  return getManagedObjects(message, data, error);
}

// BlueZ's name and object manager on the bus, served by a thread.
class FakeBluez {
 public:
  // Address and client mode must be set before the start. The object is added before the name is
  // requested, so whoever sees org.bluez owned gets an answer. A failing step leaves ready_ false
  // and no thread.
  explicit FakeBluez(const std::string &address) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
        sd_bus_start(bus_) < 0 || sd_bus_add_object(bus_, nullptr, "/", answerObjectManager, nullptr) < 0 ||
        sd_bus_request_name(bus_, "org.bluez", 0) < 0) {
      return;
    }
    ready_ = true;
    // From here on the thread alone uses bus_, until the destructor has joined it; an sd-bus
    // connection is not made for use by several threads at once.
    thread_ = std::thread([this] {
      while (!stop_) {
        // A positive result means something was processed and more may be queued, so waiting comes
        // after the queue is empty. The wait of 20000 microseconds bounds how long a set stop_
        // goes unnoticed.
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        sd_bus_wait(bus_, 20000);
      }
    });
  }
  // The thread must be joined before the connection is closed under it. After a failed constructor
  // there is no thread to join.
  ~FakeBluez() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    sd_bus_flush_close_unref(bus_);
  }
  bool ready() const { return ready_; }

 private:
  sd_bus *bus_ = nullptr;
  bool ready_ = false;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

class BluetoothBluezNames : public testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so the tests may use bus_ without
  // checking it.
  void SetUp() override {
    if (access(daemonPath, X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
    bus_ = std::make_unique<PrivateBus>();
    if (!bus_->listening()) GTEST_SKIP() << "dbus-daemon does not start here";
  }

  std::unique_ptr<PrivateBus> bus_;
};

TEST_F(BluetoothBluezNames, AreReadFromTheDeviceObjects) {
  // Being local, it leaves the bus before the fixture's bus_ ends the daemon.
  FakeBluez bluez(bus_->address());
  ASSERT_TRUE(bluez.ready());
  CapturedStderr captured;
  // The address is passed as a number, its first byte the most significant: 0x00A096123456 is
  // 00:A0:96:12:34:56.
  OwnedText name(obtainBluezDeviceName(0x00A096123456, 2000));
  ASSERT_TRUE(name) << captured.text();
  EXPECT_STREQ(name.get(), "Focus 40 Blue");
  EXPECT_EQ(captured.take(), "");

  // A Name that is not a string is no name.
  EXPECT_EQ(obtainBluezDeviceName(0x001122334455, 2000), nullptr);
  EXPECT_EQ(captured.take(), "Bluetooth device name unknown: no name from BlueZ: 00:11:22:33:44:55\n");
  // No object has this address. The message still prints six bytes, leading zeros included.
  EXPECT_EQ(obtainBluezDeviceName(0x0000000000AB, 2000), nullptr);
  EXPECT_EQ(captured.take(), "Bluetooth device name unknown: no name from BlueZ: 00:00:00:00:00:AB\n");
}

// The bus itself runs here; what is absent is an owner of org.bluez.
TEST_F(BluetoothBluezNames, AreUnknownWithoutTheDaemon) {
  CapturedStderr captured;
  EXPECT_EQ(obtainBluezDeviceName(0x00A096123456, 2000), nullptr);
  // Searching backwards from position 0 makes this a test for the prefix. The error text after it
  // is left open.
  EXPECT_EQ(captured.text().rfind("Bluetooth device name unknown: BlueZ: ", 0), 0u) << captured.text();
}

}  // namespace
