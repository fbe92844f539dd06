/*
 * Exercises Bluetooth connections from address parsing up to endpoints opened by identifier. Most
 * tests add devices to a simulated Bluetooth, open an endpoint or ask for a name, and compare the
 * simulation's counts of connects, discoveries and lookups with what was expected. Failed connects
 * and device names are remembered between calls, so the order of steps inside a test matters, and
 * bthForgetDevices clears that memory. The last tests work without the simulation, on the
 * unsupported operations or on the machine's own sockets and system bus, and so allow for a
 * machine that has Bluetooth.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/loop/wait.h"
#include "core/owned.h"
#include "io/bluetooth/bluetooth.h"
#include "io/bluetooth/bluez_names.h"
#include "io/bluetooth/kernel_sockets.h"
#include "io/generic/bluetooth_platform.h"
#include "io/generic/resource.h"
#include "tests/support/bluetooth/simulated_bluetooth.h"
#include "tests/support/captured_stream.h"
#include "tests/support/program_run.h"
#include "tests/support/wait_fixture.h"

namespace {

// As a number this address is 0x00A096123456, the form in which the tests compare it.
const std::string display = "00:A0:96:12:34:56";

TEST(BluetoothAddress, ParsesSixBytesWithOneSeparator) {
  struct Case {
    const char *text;
    bool valid;
    uint64_t address;
  };
  // Either separator and either letter case will do, but the first separator must be used
  // throughout and each byte needs exactly two digits.
  const Case cases[] = {
      {"00:A0:96:12:34:56", true, 0x00A096123456},
      {"00-a0-96-12-34-5f", true, 0x00A09612345F},
      {"FF:FF:FF:FF:FF:FF", true, 0xFFFFFFFFFFFF},
      {"00:A0-96:12:34:56", false, 0},
      {"0:A0:96:12:34:56", false, 0},
      {"000:A0:96:12:34:56", false, 0},
      {"00:A0:96:12:34", false, 0},
      {"00:A0:96:12:34:56:", false, 0},
      {"00:A0:96:12:34:56:78", false, 0},
      {"00:A0:96:12:34:5G", false, 0},
      {"00A096123456", false, 0},
      {"00.A0.96.12.34.56", false, 0},
      {"", false, 0},
  };
  for (const Case &test : cases) {
    CapturedStderr captured;
    // A value that no case expects, so that a refused text can be seen to leave the caller's
    // address untouched.
    uint64_t address = 7;
    errno = 0;
    EXPECT_EQ(bthParseAddress(&address, test.text), test.valid) << test.text;
    if (test.valid) {
      EXPECT_EQ(address, test.address) << test.text;
      EXPECT_EQ(captured.text(), "");
    } else {
      EXPECT_EQ(address, 7u) << test.text;
      EXPECT_EQ(errno, EINVAL);
      EXPECT_EQ(captured.text(), std::string("invalid Bluetooth device address: ") + test.text + "\n");
    }
  }
}

// The kernel structures are compared as raw bytes, because the order in memory is what counts. The
// address is reversed, so its last byte 0x56 comes first, and the PSM 0x1001 is stored as 0x01,
// 0x10.
TEST(BluetoothKernelAddress, GoesLeastSignificantByteFirst) {
  RfcommSocketAddress rfcomm = {};
  rfcomm.address = toKernelAddress(0x00A096123456);
  rfcomm.channel = 7;
  const uint8_t expected[] = {0x56, 0x34, 0x12, 0x96, 0xA0, 0x00, 7};
  // The first two bytes hold the address family and are skipped; the channel follows directly
  // after the six address bytes.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t *>(&rfcomm) + 2, expected, sizeof(expected)), 0);

  L2capSocketAddress l2cap = {};
  l2cap.psm = toLittleEndian16(0x1001);
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&l2cap);
  EXPECT_EQ(bytes[2], 0x01);
  EXPECT_EQ(bytes[3], 0x10);
}

// Opens endpoints on simulated devices. GoogleTest builds a new fixture for each test, so a test
// sets in the descriptor only the channel or discovery option it needs.
class BluetoothEndpointTest : public WaitFixture {
 protected:
  BluetoothEndpointTest() { initializeResourceDescriptor(&descriptor); }

  ResourceEndpoint *open(const std::string &identifier) {
    return openResourceEndpoint(identifier.c_str(), &descriptor);
  }

  // The cast is unchecked, so it is valid only for an endpoint whose resource is a Bluetooth
  // connection.
  BluetoothConnection *connectionOf(ResourceEndpoint *endpoint) {
    return static_cast<BluetoothConnection *>(getEndpointResourceObject(endpoint));
  }

  ResourceDescriptor descriptor;
  SimulatedBluetooth bluetooth;
};

// With the channel known beforehand the open goes straight to the connect: no discovery is made,
// channel 1 is the only one tried, and the timeout is the default of 15000 ms. Closing the
// endpoint must also drop the link.
TEST_F(BluetoothEndpointTest, ADescriptorChannelIsUsedWithoutDiscovery) {
  bluetooth.addDevice(display, "Focus 40 Blue", 1);
  descriptor.bluetooth.channelNumber = 1;
  ResourceEndpoint *endpoint = open("bluetooth:" + display);
  ASSERT_NE(endpoint, nullptr);
  EXPECT_EQ(getEndpointResourceType(endpoint), RESOURCE_TYPE_BLUETOOTH);
  EXPECT_EQ(getEndpointBytesPerSecond(endpoint), 0u);
  BluetoothConnection *connection = connectionOf(endpoint);
  EXPECT_EQ(connection->address, 0x00A096123456u);
  EXPECT_EQ(connection->channel, 1);
  EXPECT_EQ(bluetooth.discoveries(display), 0u);
  EXPECT_EQ(bluetooth.channelsTried(display), std::vector<uint8_t>{1});
  EXPECT_EQ(bluetooth.connectTimeout(display), 15000);
  EXPECT_TRUE(bluetooth.connected(display));
  EXPECT_TRUE(closeResourceEndpoint(endpoint));
  EXPECT_FALSE(bluetooth.connected(display));
}

TEST_F(BluetoothEndpointTest, IsOfferedOnlyWithAChannelOrDiscovery) {
  bluetooth.addDevice(display, "", 4);
  CapturedStderr captured;
  // With neither a channel nor leave to discover one, the identifier is turned down as unsupported
  // before any connect is tried.
  EXPECT_EQ(open("bluetooth:" + display), nullptr);
  EXPECT_EQ(captured.take(), "unsupported generic resource identifier: bluetooth:" + display + "\n");
  EXPECT_EQ(bluetooth.connectAttempts(display), 0u);

  descriptor.bluetooth.discoverChannel = 1;
  setLogCategory("bluetooth");
  ResourceEndpoint *endpoint = open("bluetooth:" + display);
  // Logging is switched off before the assertion, because a failed ASSERT leaves the test at once
  // and would keep the category on for later tests.
  disableAllLogCategories();
  ASSERT_NE(endpoint, nullptr);
  EXPECT_EQ(connectionOf(endpoint)->channel, 4);
  EXPECT_EQ(captured.take(),
            "Bluetooth: discovering serial port channel\n"
            "Bluetooth: serial port channel discovered: 4\n"
            "Bluetooth: RFCOMM channel: 4\n");
  closeResourceEndpoint(endpoint);
}

// This goes below the endpoint layer. A request whose channel is still 0 is discovered even though
// its discoverChannel is 0 as well.
TEST_F(BluetoothEndpointTest, ARequestWithoutAChannelAlwaysDiscovers) {
  bluetooth.addDevice(display, "", 6);
  BluetoothConnectionRequest request;
  bthInitializeConnectionRequest(&request);
  EXPECT_EQ(request.identifier, nullptr);
  EXPECT_EQ(request.timeout, 15000);
  EXPECT_EQ(request.channel, 0);
  EXPECT_EQ(request.discoverChannel, 0u);

  request.identifier = display.c_str();
  BluetoothConnection *connection = bthOpenConnectionFromRequest(&request);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(bluetooth.discoveries(display), 1u);
  EXPECT_EQ(connection->channel, 6);
  bthCloseConnection(connection);

  // A failed discovery leaves the channel as it was; the connect then tells.
  bluetooth.addDevice("00:00:00:00:00:01", "", 0);
  request.identifier = "00:00:00:00:00:01";
  CapturedStderr captured;
  setLogCategory("bluetooth");
  errno = 0;
  EXPECT_EQ(bthOpenConnectionFromRequest(&request), nullptr);
  disableAllLogCategories();
  // The error is the one from the connect to channel 0, not one from the discovery before it.
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_NE(captured.text().find("serial port channel not discovered\n"), std::string::npos) << captured.text();
  EXPECT_NE(captured.text().find("RFCOMM channel: 0\n"), std::string::npos);
}

TEST_F(BluetoothEndpointTest, IdentifierParameters) {
  bluetooth.addDevice(display, "", 1);
  descriptor.bluetooth.discoverChannel = 1;
  struct Case {
    std::string identifier;
    const char *messages;
    // In milliseconds; 0 marks an identifier that must be refused.
    int timeout;
    uint8_t channel;
    unsigned discoveries;
  };
  // Timeouts are given in seconds from 1 to 59, so 59 becomes 59000 and both 0 and 60 are refused.
  // A channel in the identifier replaces the descriptor's wish to discover, unless discover=yes
  // asks for it again. Bad values do not end the check early: the row with three of them gets
  // three messages, in a fixed order.
  const Case cases[] = {
      {"bluetooth:" + display + "+channel=1", "", 15000, 1, 0},
      {"bluetooth:address=" + display + "+timeout=59", "", 59000, 1, 1},
      {"bluetooth:" + display + "+timeout=1+channel=1+discover=yes", "", 1000, 1, 1},
      {"bluetooth:00-A0-96-12-34-56+channel=31", "invalid RFCOMM channel number: 31\n", 0, 0, 0},
      {"bluetooth:" + display + "+channel=0", "invalid RFCOMM channel number: 0\n", 0, 0, 0},
      {"bluetooth:" + display + "+timeout=60", "invalid Bluetooth connection timeout: 60\n", 0, 0, 0},
      {"bluetooth:" + display + "+discover=maybe", "invalid discover option: maybe\n", 0, 0, 0},
      {"bluetooth:" + display + "+timeout=0+channel=x+discover=maybe",
       "invalid Bluetooth connection timeout: 0\n"
       "invalid RFCOMM channel number: x\n"
       "invalid discover option: maybe\n",
       0, 0, 0},
      {"bluetooth:" + display + "+colour=red", "unsupported parameter: colour=red\n", 0, 0, 0},
      {"bluetooth:", "invalid Bluetooth device address: \n", 0, 0, 0},
  };
  for (const Case &test : cases) {
    // The simulation's counts run on through the whole table, so each row is judged by the
    // difference it makes.
    unsigned discoveriesBefore = bluetooth.discoveries(display);
    unsigned attemptsBefore = bluetooth.connectAttempts(display);
    CapturedStderr captured;
    ResourceEndpoint *endpoint = open(test.identifier);
    EXPECT_EQ(captured.text(), test.messages) << test.identifier;
    if (!test.timeout) {
      EXPECT_EQ(endpoint, nullptr) << test.identifier;
      // Parameters must be checked before the device is touched, so a refused identifier adds no
      // connect attempt.
      EXPECT_EQ(bluetooth.connectAttempts(display), attemptsBefore) << test.identifier;
      continue;
    }
    ASSERT_NE(endpoint, nullptr) << test.identifier;
    EXPECT_EQ(bluetooth.connectTimeout(display), test.timeout) << test.identifier;
    EXPECT_EQ(connectionOf(endpoint)->channel, test.channel) << test.identifier;
    EXPECT_EQ(bluetooth.discoveries(display) - discoveriesBefore, test.discoveries) << test.identifier;
    closeResourceEndpoint(endpoint);
  }
}

// Attempts come 100 ms apart. Three busy answers therefore cost 300 ms and the fourth attempt
// succeeds.
TEST_F(BluetoothEndpointTest, ABusyDeviceIsRetriedForTwoSeconds) {
  bluetooth.addDevice(display, "", 1);
  descriptor.bluetooth.channelNumber = 1;
  bluetooth.scriptConnect(display, EBUSY, 3);
  ResourceEndpoint *endpoint = open("bluetooth:" + display);
  ASSERT_NE(endpoint, nullptr);
  EXPECT_EQ(bluetooth.connectAttempts(display), 4u);
  EXPECT_EQ(elapsedMilliseconds(), 300);
  closeResourceEndpoint(endpoint);

  // Busy past the period: the error sticks to the device.
  bluetooth.scriptConnect(display, EBUSY, 100);
  errno = 0;
  EXPECT_EQ(open("bluetooth:" + display), nullptr);
  EXPECT_EQ(errno, EBUSY);
  // The two-second period holds one attempt at its start and one after each of 20 waits, which
  // makes 21 on top of the earlier four.
  EXPECT_EQ(bluetooth.connectAttempts(display), 4u + 21u);
  EXPECT_EQ(elapsedMilliseconds(), 300 + 2000);
}

TEST_F(BluetoothEndpointTest, AFailedConnectIsRememberedUntilTheDevicesAreForgotten) {
  bluetooth.addDevice(display, "", 1);
  descriptor.bluetooth.channelNumber = 1;
  bluetooth.scriptConnect(display, ECONNREFUSED);
  errno = 0;
  EXPECT_EQ(open("bluetooth:" + display), nullptr);
  EXPECT_EQ(errno, ECONNREFUSED);
  // Unlike a busy device, a refusing one is not retried, so no time passes.
  EXPECT_EQ(elapsedMilliseconds(), 0);

  // The second open reports the stored error without asking the device again: the attempt count
  // stays at 1.
  errno = 0;
  EXPECT_EQ(open("bluetooth:" + display), nullptr);
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_EQ(bluetooth.connectAttempts(display), 1u);

  // The scripted refusal is used up by now, so after forgetting, the next open really connects.
  bthForgetDevices();
  ResourceEndpoint *endpoint = open("bluetooth:" + display);
  ASSERT_NE(endpoint, nullptr);
  EXPECT_EQ(bluetooth.connectAttempts(display), 2u);
  closeResourceEndpoint(endpoint);
}

// A known device that does not serve the channel refuses the connection, while an address nobody
// added counts as a host that is down. The second open needs another address, since the first
// one's failure is remembered.
TEST_F(BluetoothEndpointTest, AnotherChannelOrDeviceIsRefused) {
  bluetooth.addDevice(display, "", 1);
  descriptor.bluetooth.channelNumber = 2;
  errno = 0;
  EXPECT_EQ(open("bluetooth:" + display), nullptr);
  EXPECT_EQ(errno, ECONNREFUSED);
  errno = 0;
  EXPECT_EQ(open("bluetooth:00:11:22:33:44:55"), nullptr);
  EXPECT_EQ(errno, EHOSTDOWN);
}

// Runs one connection through its life: a write, a wait that runs out, a read of what the device
// sent, and a hang-up. The output holds a zero byte and 0xFF to show that data is not treated as
// text.
TEST_F(BluetoothEndpointTest, BytesPassBothWaysAndTheDevicesHangUpIsEndOfFile) {
  bluetooth.addDevice(display, "", 1);
  descriptor.bluetooth.channelNumber = 1;
  ResourceEndpoint *endpoint = open("bluetooth:" + display);
  ASSERT_NE(endpoint, nullptr);

  CapturedStderr captured;
  setLogCategory("bluetooth");
  const std::vector<uint8_t> output = {0x1B, 0x00, 0x0D, 0xFF};
  EXPECT_EQ(writeEndpointData(endpoint, output.data(), output.size()), 4);
  EXPECT_EQ(bluetooth.receive(display, 4), output);

  // Nothing has been sent yet, so the wait uses its full 250 ms and reports EAGAIN.
  EXPECT_FALSE(awaitEndpointInput(endpoint, 250));
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(elapsedMilliseconds(), 250);

  ASSERT_TRUE(bluetooth.send(display, {0x03, 0x0A, 0x7F}));
  EXPECT_TRUE(awaitEndpointInput(endpoint, 1000));
  unsigned char buffer[8];
  // Eight bytes are asked for but three are there; the read returns those three and does not hold
  // out for more.
  EXPECT_EQ(readEndpointData(endpoint, buffer, sizeof(buffer), false), 3);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{0x03, 0x0A, 0x7F}));
  disableAllLogCategories();
  EXPECT_EQ(captured.take(),
            "Bluetooth: output: 1B 00 0D FF\n"
            "Bluetooth: input: 03 0A 7F\n");

  bluetooth.hangUp(display);
  errno = 0;
  // A hang-up is reported as -1 with EIO, which keeps it apart from a read that merely finds
  // nothing.
  EXPECT_EQ(readEndpointData(endpoint, buffer, sizeof(buffer), true), -1);
  EXPECT_EQ(errno, EIO);
  closeResourceEndpoint(endpoint);
}

TEST_F(BluetoothEndpointTest, TheInputMonitorCallsWhenTheDeviceSends) {
  bluetooth.addDevice(display, "", 1);
  descriptor.bluetooth.channelNumber = 1;
  ResourceEndpoint *endpoint = open("bluetooth:" + display);
  ASSERT_NE(endpoint, nullptr);

  struct Seen {
    ResourceEndpoint *endpoint = nullptr;
    std::vector<uint8_t> bytes;
    unsigned calls = 0;
  } seen;
  // This must be set before the monitor is made, because the handler is called once during
  // creation and reads from the endpoint then.
  seen.endpoint = endpoint;
  // The handler captures nothing, so that it can be passed as a plain function; its state arrives
  // through the notice's data pointer. It returns false when the read brought no bytes.
  auto handler = [](const EndpointInputNotice *notice) {
    Seen *seen = static_cast<Seen *>(notice->data);
    seen->calls += 1;
    unsigned char buffer[16];
    ssize_t count = readEndpointData(seen->endpoint, buffer, sizeof(buffer), false);
    if (count > 0) seen->bytes.insert(seen->bytes.end(), buffer, buffer + count);
    return count > 0;
  };
  EndpointInputMonitor *monitor = newEndpointInputMonitor(endpoint, 1000, handler, &seen);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->alarm, nullptr);
  // This is the call made at creation, which finds nothing to read.
  EXPECT_EQ(seen.calls, 1u);

  ASSERT_TRUE(bluetooth.send(display, {0x41, 0x42}));
  // Waits up to 500 ms for the handler to collect bytes, and ends as soon as there are some.
  waitUntil(
      500, [](void *data) { return int(!static_cast<Seen *>(data)->bytes.empty()); }, &seen);
  EXPECT_EQ(seen.bytes, (std::vector<uint8_t>{0x41, 0x42}));
  // The monitor goes first, while the endpoint and the record its handler uses still exist.
  destroyEndpointInputMonitor(monitor);
  closeResourceEndpoint(endpoint);
}

// The name is looked up on first use and kept. Each caller still gets a separate copy to free,
// hence equal texts at different pointers and a single lookup.
TEST_F(BluetoothEndpointTest, TheDeviceNameIsObtainedOnceAndCopied) {
  bluetooth.addDevice(display, "Brailliant BI 40", 1);
  descriptor.bluetooth.channelNumber = 1;
  ResourceEndpoint *endpoint = open("bluetooth:" + display);
  ASSERT_NE(endpoint, nullptr);
  CapturedStderr captured;
  setLogCategory("bluetooth");
  OwnedText first(getEndpointResourceName(endpoint));
  OwnedText second(getEndpointResourceName(endpoint));
  disableAllLogCategories();
  ASSERT_TRUE(first && second);
  EXPECT_STREQ(first.get(), "Brailliant BI 40");
  EXPECT_STREQ(second.get(), "Brailliant BI 40");
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(bluetooth.nameLookups(display), 1u);
  EXPECT_EQ(captured.take(),
            "Bluetooth: obtaining device name\n"
            "Bluetooth: device name: Brailliant BI 40\n");
  closeResourceEndpoint(endpoint);
}

TEST_F(BluetoothEndpointTest, DriverCodesFollowTheAnnouncedName) {
  struct Case {
    const char *address;
    const char *name;
    std::vector<std::string> codes;
  };
  // The match respects letter case, so "Brailliant 80" gives a code and "brailliant 80" none. The
  // text after a shared beginning can matter too: "Brailliant BI 40" leads to another driver. One
  // name may also give several codes, whose order is checked.
  const Case cases[] = {
      {"00:00:00:00:00:01", "Brailliant BI 40", {"hw"}},
      {"00:00:00:00:00:02", "Brailliant 80", {"bm"}},
      {"00:00:00:00:00:03", "EL12-123", {"al", "vo"}},
      {"00:00:00:00:00:04", "Focus 40 Blue", {"fs"}},
      {"00:00:00:00:00:05", "Braille Sense", {}},
      {"00:00:00:00:00:06", "brailliant 80", {}},
      {"00:00:00:00:00:07", "BM32", {"mm"}},
      {"00:00:00:00:00:08", "VarioUltra 20", {"bm"}},
      {"00:00:00:00:00:09", "", {}},
  };
  for (const Case &test : cases) bluetooth.addDevice(test.address, test.name, 1);

  for (const Case &test : cases) {
    const char *const *codes = bthGetDriverCodes(test.address, 1000);
    std::vector<std::string> found;
    // The list ends with a null pointer. A null list counts as empty here, so the test does not
    // tell the two apart.
    for (; codes && *codes; codes += 1) found.push_back(*codes);
    EXPECT_EQ(found, test.codes) << test.name;
  }
  // A complete identifier with its prefix and parameters works as well as a bare address. The name
  // was already fetched in the loop above, so the lookup count stays at 1.
  const char *const *codes = bthGetDriverCodes("bluetooth:00:00:00:00:00:04+channel=3", 1000);
  ASSERT_NE(codes, nullptr);
  EXPECT_STREQ(codes[0], "fs");
  EXPECT_EQ(bluetooth.nameLookups("00:00:00:00:00:04"), 1u);

  CapturedStderr captured;
  EXPECT_EQ(bthGetDriverCodes("00:00:00:00:00", 1000), nullptr);
  EXPECT_EQ(captured.take(), "invalid Bluetooth device address: 00:00:00:00:00\n");
  EXPECT_EQ(bthGetDriverCodes("00:00:00:00:00:01+speed=1", 1000), nullptr);
  EXPECT_EQ(captured.take(), "unsupported parameter: speed=1\n");
}

// For tests that bring their own platform or use the real one. Remembered devices outlive a
// fixture, and these tests share one address, so they are forgotten on both sides; otherwise an
// earlier failure would be returned in place of the one under test.
class BluetoothPlatformTest : public WaitFixture {
 protected:
  BluetoothPlatformTest() {
    initializeResourceDescriptor(&descriptor);
    descriptor.bluetooth.channelNumber = 1;
    bthForgetDevices();
  }
  ~BluetoothPlatformTest() override { bthForgetDevices(); }

  ResourceDescriptor descriptor;
};

// As in the DOS build: the first step reports itself unsupported.
TEST_F(BluetoothPlatformTest, TheUnsupportedFormFailsEveryOpenAtItsFirstStep) {
  BluetoothPlatformScope unsupported(unsupportedBluetoothOperations);
  CapturedStderr captured;
  errno = 0;
  EXPECT_EQ(openResourceEndpoint("bluetooth:00:11:22:33:44:55", &descriptor), nullptr);
  EXPECT_EQ(errno, ENOSYS);
  EXPECT_EQ(captured.text(), "bthNewConnectionExtension error 38: Function not implemented.\n");
  // The name lookup is unsupported in the same way and gives no name.
  EXPECT_EQ(bthGetDeviceName(0x001122334455, 1000), nullptr);
}

// Only EAFNOSUPPORT counts as having no Bluetooth. A socket refused for another reason, such as
// missing permission, still means that the kernel knows the address family.
bool machineHasBluetooth() {
  int fd = ::socket(AF_BLUETOOTH, SOCK_STREAM, 3);
  if (fd == -1) return errno != EAFNOSUPPORT;
  ::close(fd);
  return true;
}

TEST_F(BluetoothPlatformTest, LinuxWithoutBluetoothFailsTheOpenNamingTheCause) {
  // With Bluetooth present the open would get past the socket and fail differently, if at all, so
  // the exact message below could not be expected.
  if (machineHasBluetooth()) GTEST_SKIP() << "this machine has Bluetooth";
  CapturedStderr captured;
  errno = 0;
  EXPECT_EQ(openResourceEndpoint("bluetooth:00:11:22:33:44:55", &descriptor), nullptr);
  EXPECT_EQ(errno, EAFNOSUPPORT);
  EXPECT_EQ(captured.text(), "RFCOMM socket error 97: Address family not supported by protocol.\n");
}

// The system bus moved to where nothing listens, for the life of the object.
class MissingSystemBus {
 public:
  MissingSystemBus() {
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // the change. The flag tells a variable that was set but empty from one that was not set.
    if (const char *old = getenv("DBUS_SYSTEM_BUS_ADDRESS")) saved_ = old, hadOld_ = true;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vornix-test-bus", 1);
  }
  ~MissingSystemBus() {
    // A variable that did not exist before is removed again, since leaving it empty would not be
    // the same state.
    if (hadOld_) {
      setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_.c_str(), 1);
    } else {
      unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }

 private:
  std::string saved_;
  bool hadOld_ = false;
};

TEST_F(BluetoothPlatformTest, WithoutASystemBusTheNameIsUnknown) {
  // The object must exist before the first lookup and last until the end of the test, as the
  // environment is restored when it goes.
  MissingSystemBus bus;
  CapturedStderr captured;
  EXPECT_EQ(obtainBluezDeviceName(0x001122334455, 1000), nullptr);
  EXPECT_EQ(captured.take(), "Bluetooth device name unknown: no system bus: No such file or directory\n");
  // The same failure is then reached through the general name function, where only part of the
  // message is checked.
  EXPECT_EQ(bthGetDeviceName(0x001122334455, 1000), nullptr);
  EXPECT_NE(captured.take().find("no system bus"), std::string::npos);
}

// Runs a separate program and judges it by exit status and output alone. Standard output must stay
// empty, so that a script reading it never takes an error for data.
TEST(BluetoothProbe, AnOpenWithoutBluetoothExitsOneNamingTheCause) {
  ProgramResult result = runInFreshTree(std::string(VORNIX_BINARY_DIR) + "/tests/e2e/io_probe",
                                        {"-r", "100", "bluetooth:00:11:22:33:44:55"});
  ASSERT_TRUE(result.started) << result.failure;
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.standardOutput, "");
  // With Bluetooth present the cause depends on the machine, so some message is enough; without it
  // the exact text is known.
  if (machineHasBluetooth()) {
    EXPECT_NE(result.standardError, "");
  } else {
    EXPECT_EQ(result.standardError, "io_probe: RFCOMM socket error 97: Address family not supported by protocol.\n");
  }
}

}  // namespace
