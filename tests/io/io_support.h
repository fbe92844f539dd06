/*
 * Lets device code run without hardware, either against a real pty or against a scripted platform
 * held in memory. In the fake, the operations and the test meet in one shared state: the test
 * queues answers and presets lines, the operations consume them and record what they were asked,
 * and the test reads the records. A scope object has to exist before a device is opened, because
 * it installs the operations and clears that state. The environment changes made for device lookup
 * likewise last as long as the object that makes them.
 */
#pragma once
// What the device I/O tests share: a pseudo-terminal, a device directory
// below a scratch root, and a serial platform of the test's own that keeps
// its setting readable and its input scripted.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/device.h"
#include "io/serial/serial.h"
#include "tests/support/scratch.h"

// A pty pair: the master for the test, the slave's path for the code under test.
class Pty {
 public:
  Pty() {
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ == -1 || grantpt(master_) == -1 || unlockpt(master_) == -1) throw std::runtime_error("no pty");
    // ptsname may return a static buffer that a later call overwrites, so the name is copied at
    // once.
    slavePath_ = ptsname(master_);
    // Held open, so that the slave's setting lives between the opens of a test.
    holder_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    if (holder_ == -1) throw std::runtime_error("no pty slave");
    // Raw mode turns off echo and character translation. Without it, bytes sent by the test could
    // be echoed to the master and turn up in receive() as if the code under test had written them.
    termios settings;
    tcgetattr(holder_, &settings);
    cfmakeraw(&settings);
    tcsetattr(holder_, TCSANOW, &settings);
  }
  ~Pty() {
    closeMaster();
    if (holder_ != -1) ::close(holder_);
  }
  // A copy would close the same two descriptors a second time.
  Pty(const Pty &) = delete;
  Pty &operator=(const Pty &) = delete;

  int master() const { return master_; }
  int holder() const { return holder_; }
  const std::string &slavePath() const { return slavePath_; }
  // Also lets a test hang up the line early. The -1 makes a second call, including the one in the
  // destructor, do nothing.
  void closeMaster() {
    if (master_ != -1) ::close(master_);
    master_ = -1;
  }

  // A short write counts as a failure, so a test never goes on with part of its input queued.
  void send(const std::vector<uint8_t> &bytes) const {
    if (::write(master_, bytes.data(), bytes.size()) != ssize_t(bytes.size())) throw std::runtime_error("pty write");
  }
  // What has come out of the slave within the time.
  std::vector<uint8_t> receive(size_t size, int timeout = 2000) const {
    std::vector<uint8_t> bytes;
    // Returns early with fewer bytes on a time-out or an error, so callers compare the result and
    // not just its size. The time-out applies to each poll, so a slow trickle of bytes can take
    // longer than that in total.
    while (bytes.size() < size) {
      pollfd descriptor = {master_, POLLIN, 0};
      if (::poll(&descriptor, 1, timeout) <= 0) break;
      uint8_t buffer[256];
      // Reads no more than is still wanted, leaving later bytes for the next call: for a size of
      // 300 the limit is 256, then 44 once those have come.
      ssize_t count = ::read(master_, buffer, std::min(sizeof(buffer), size - bytes.size()));
      if (count <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return bytes;
  }

 private:
  int master_ = -1;
  int holder_ = -1;
  std::string slavePath_;
};

// DTDEVROOT at a scratch directory for the life of the object; device names
// then stand below its dev/ folder.
class ScratchDeviceRoot {
 public:
  ScratchDeviceRoot() {
    const char *old = getenv("DTDEVROOT");
    // Copied, because the pointer from getenv may no longer hold the old value after setenv.
    if (old) saved_ = old;
    // Tells an unset variable from one set to an empty string, so that the destructor can restore
    // either case exactly.
    hadOld_ = old != nullptr;
    ::mkdir(devicePath().c_str(), 0700);
    setenv("DTDEVROOT", scratch_.path().c_str(), 1);
    unsetenv("UTDEVROOT");
    // The reset comes after the variable has changed, here and in the destructor; keep that order.
    resetDeviceDirectory();
  }
  ~ScratchDeviceRoot() {
    if (hadOld_) {
      setenv("DTDEVROOT", saved_.c_str(), 1);
    } else {
      unsetenv("DTDEVROOT");
    }
    resetDeviceDirectory();
  }

  std::string devicePath() const { return scratch_.file("dev"); }
  std::string device(const std::string &name) const { return devicePath() + "/" + name; }
  std::string makeFifo(const std::string &name) const {
    std::string path = device(name);
    if (::mkfifo(path.c_str(), 0600) == -1) throw std::runtime_error("mkfifo");
    return path;
  }
  // The target need not exist: symlink stores the text unchecked, so a dangling link can be made
  // as well.
  std::string link(const std::string &name, const std::string &target) const {
    std::string path = device(name);
    if (::symlink(target.c_str(), path.c_str()) == -1) throw std::runtime_error("symlink");
    return path;
  }

 private:
  // Destroyed after the destructor body has run, so the environment no longer points here by then.
  ScratchDirectory scratch_;
  std::string saved_;
  bool hadOld_ = false;
};

// A serial platform of the test's own. Its setting is six words, readable
// by the test; it takes 7 and 8 data bits, every parity, hardware flow.
namespace fake_serial {

// Copied as raw bytes to and from SerialAttributes, so it must stay trivially copyable and fit
// into the bytes there. The tests fill it by position, so the order of the fields matters too.
struct Setting {
  uint32_t speed;
  uint32_t dataBits;
  uint32_t stopBits;
  uint32_t parity;
  uint32_t flow;
  uint32_t modem;
};

// memcpy avoids any demand on the alignment or the type of the byte storage.
inline Setting settingOf(const SerialAttributes &attributes) {
  Setting setting;
  std::memcpy(&setting, attributes.bytes, sizeof(setting));
  return setting;
}

// One answer of serialGetData: bytes, or an error when empty with error set.
struct Answer {
  std::vector<uint8_t> bytes;
  int error = 0;
};

// The arguments of one serialGetData call, kept so that a test can check which time-outs the layer
// asked for. The fake itself does not wait.
struct GetCall {
  size_t size;
  int initialTimeout;
  int subsequentTimeout;
};

struct State {
  std::vector<std::string> connectedPaths;
  bool connectFails = false;
  // What the pretend port is set to: reported by serialGetAttributes and replaced by
  // serialPutAttributes.
  Setting hardware = {9600, 8, 1, SERIAL_PARITY_NONE, 0, 0};
  // Settings put in force, oldest first; a change that is still pending does not show up here.
  std::vector<Setting> puts;
  std::deque<Answer> answers;
  std::vector<GetCall> gets;
  std::vector<uint8_t> written;
  uint8_t lines = 0;
  // Counts successful connects, so a test can compare it with closes to find a device left open.
  unsigned opens = 0;
  unsigned closes = 0;
};

// A static in an inline function gives one instance for the whole program, even when several test
// sources include this header.
inline State &state() {
  static State current;
  return current;
}

// Works on a copy and stores it back after apply agrees, so a refused change leaves the attributes
// as they were.
template <class Change>
bool change(SerialAttributes *attributes, Change apply) {
  Setting setting = settingOf(*attributes);
  if (!apply(setting)) return false;
  std::memcpy(attributes->bytes, &setting, sizeof(setting));
  return true;
}

// The table is passed on as a bare pointer, so the zero pair marks its end. A speed not listed,
// such as 14400, is unknown to this platform.
constexpr SerialSpeed speeds[] = {{1200, 1200}, {9600, 9600}, {19200, 19200}, {115200, 115200}, {0, 0}};

inline bool connect(SerialDevice *device, const char *path) {
  // Recorded before the failure check, so a refused connect leaves its path as well.
  state().connectedPaths.push_back(path);
  if (state().connectFails) return false;
  device->fd = -1;
  state().opens += 1;
  return prepareSerialDevice(device);
}

// Serves the front answer in pieces: with {1, 2, 3} queued, a size of 2 returns 1 and 2 and keeps
// {3} for the next call. An empty queue stands for a time-out and gives 0 with EAGAIN, not -1.
inline ssize_t getData(SerialDevice *device, void *buffer, size_t size, int initial, int subsequent) {
  state().gets.push_back({size, initial, subsequent});
  if (state().answers.empty()) {
    errno = EAGAIN;
    return 0;
  }
  Answer &answer = state().answers.front();
  if (answer.bytes.empty()) {
    // The error is read before the pop, because answer refers to the element that the pop
    // destroys.
    errno = answer.error;
    state().answers.pop_front();
    return answer.error ? -1 : 0;
  }
  size_t count = std::min(size, answer.bytes.size());
  std::memcpy(buffer, answer.bytes.data(), count);
  answer.bytes.erase(answer.bytes.begin(), answer.bytes.begin() + count);
  if (answer.bytes.empty()) state().answers.pop_front();
  return count;
}

inline const SerialPlatformOperations operations = {
    .name = "fake",
    .attributesSize = sizeof(Setting),
    .speeds = speeds,
    .serialConnectDevice = connect,
    .serialDisconnectDevice = [](SerialDevice *) { state().closes += 1; },
    .serialEnsureFileDescriptor = [](SerialDevice *) { return false; },
    .serialInitializeAttributes = [](SerialAttributes *) {},
    .serialPutSpeed =
        [](SerialAttributes *a, uint32_t speed) {
          return change(a, [&](Setting &s) {
            s.speed = speed;
            return true;
          });
        },
    .serialPutDataBits =
        [](SerialAttributes *a, unsigned bits) {
          return (bits == 7 || bits == 8) && change(a, [&](Setting &s) {
                   s.dataBits = bits;
                   return true;
                 });
        },
    .serialPutStopBits =
        [](SerialAttributes *a, unsigned bits) {
          return (bits == 1 || bits == 2) && change(a, [&](Setting &s) {
                   s.stopBits = bits;
                   return true;
                 });
        },
    .serialPutParity =
        [](SerialAttributes *a, unsigned parity) {
          // Relies on SERIAL_PARITY_NONE being the highest parity value; anything above it is
          // refused.
          return parity <= SERIAL_PARITY_NONE && change(a, [&](Setting &s) {
                   s.parity = parity;
                   return true;
                 });
        },
    .serialPutFlowControl = [](SerialAttributes *a, unsigned bits) -> unsigned {
      change(a, [&](Setting &s) {
        s.flow = bits & SERIAL_FLOW_HARDWARE;
        return true;
      });
      // Returns the bits that were not taken, so zero means full success. The accepted bits are
      // stored even when others are left over.
      return bits & ~SERIAL_FLOW_HARDWARE;
    },
    .serialPutModemState =
        [](SerialAttributes *a, int on) {
          return change(a, [&](Setting &s) {
            s.modem = on;
            return true;
          });
        },
    .serialGetDataBits = [](const SerialAttributes *a) -> unsigned { return settingOf(*a).dataBits; },
    .serialGetStopBits = [](const SerialAttributes *a) -> unsigned { return settingOf(*a).stopBits; },
    .serialGetParityBit = [](const SerialAttributes *a) -> unsigned {
      return settingOf(*a).parity != SERIAL_PARITY_NONE;
    },
    .serialGetAttributes =
        [](SerialDevice *, SerialAttributes *a) {
          // Clears the whole struct first, so bytes beyond the setting have a fixed value if
          // attributes are compared as a block.
          std::memset(a, 0, sizeof(*a));
          std::memcpy(a->bytes, &state().hardware, sizeof(Setting));
          return true;
        },
    .serialPutAttributes =
        [](SerialDevice *, const SerialAttributes *a) {
          state().puts.push_back(settingOf(*a));
          state().hardware = settingOf(*a);
          return true;
        },
    .serialCancelInput = [](SerialDevice *) { return true; },
    .serialCancelOutput = [](SerialDevice *) { return true; },
    .serialDrainOutput = [](SerialDevice *) { return true; },
    .serialPollInput =
        [](SerialDevice *, int) {
          // A queued error counts as input too; the following serialGetData then reports it.
          if (!state().answers.empty()) return true;
          errno = EAGAIN;
          return false;
        },
    .serialGetData = getData,
    .serialPutData = [](SerialDevice *, const void *data, size_t size) -> ssize_t {
      const uint8_t *bytes = static_cast<const uint8_t *>(data);
      state().written.insert(state().written.end(), bytes, bytes + size);
      return size;
    },
    .serialGetLines =
        [](SerialDevice *device) {
          device->lineState = state().lines;
          return true;
        },
    .serialPutLines =
        [](SerialDevice *, uint8_t high, uint8_t low) {
          // Lowering comes last, so a line named in both masks ends up low.
          state().lines = (state().lines | high) & ~low;
          return true;
        },
    .serialRegisterWaitLines = [](SerialDevice *, uint8_t) { return true; },
    .serialMonitorWaitLines = [](SerialDevice *) { return false; },
    .serialMonitorInput = [](SerialDevice *, SerialInputCallback, void *) { return false; },
    .serialBeginRestart = [](SerialDevice *) {},
};

// Installs the fake with a fresh state for the life of the object.
class Scope {
 public:
  // The state is replaced after the platform is installed, so no record or queued answer of an
  // earlier test carries over.
  Scope() : platform_(operations) { state() = State(); }

 private:
  SerialPlatformScope platform_;
};

}  // namespace fake_serial
