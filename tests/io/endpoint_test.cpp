/*
 * Checks the generic endpoint layer: opening by identifier and descriptor, chunked reads, writes,
 * and monitors that call back on input. The first fixture puts it on a fake serial platform, whose
 * state() supplies queued answers to reads and records opens, closes, reads and written bytes. The
 * second uses the slave side of a pseudo-terminal instead. Both wait on a manual clock, so elapsed
 * times can be compared exactly. A monitor works either with an alarm that polls at its interval
 * or, with a null alarm, through the resource itself. It is destroyed before the endpoint it
 * watches is closed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/loop/wait.h"
#include "io/generic/resource.h"
#include "io/serial/serial.h"
#include "tests/io/io_support.h"
#include "tests/support/captured_stream.h"
#include "tests/support/dos/simulated_pc_fixture.h"
#include "tests/support/wait_fixture.h"

using fake_serial::state;

namespace {

class EndpointTest : public WaitFixture {
 protected:
  // The defaults leave descriptor.serial.parameters null, which means that serial is not offered
  // until a test sets it.
  EndpointTest() {
    initializeResourceDescriptor(&descriptor);
    initializeSerialParameters(&parameters);
  }

  // Offers the serial type by pointing the descriptor at the fixture's parameters. Values a test
  // puts into parameters before this call are therefore the ones used.
  ResourceEndpoint *openSerial(const char *identifier = "COM1") {
    descriptor.serial.parameters = &parameters;
    return openResourceEndpoint(identifier, &descriptor);
  }

  ResourceDescriptor descriptor;
  SerialParameters parameters;
  fake_serial::Scope fake;
  ScratchDeviceRoot root;
};

TEST_F(EndpointTest, DescriptorDefaults) {
  EXPECT_EQ(descriptor.serial.parameters, nullptr);
  EXPECT_EQ(descriptor.serial.options.readTimeout, 100);
  EXPECT_EQ(descriptor.usb.options.readTimeout, 1000);
  EXPECT_EQ(descriptor.usb.options.writeTimeout, 1000);
  EXPECT_EQ(descriptor.usb.options.controlTimeout, 1000);
  EXPECT_EQ(descriptor.bluetooth.options.readTimeout, 100);
  EXPECT_EQ(descriptor.bluetooth.options.controlTimeout, 5000);
  EXPECT_EQ(descriptor.null.options.readTimeout, 0);
  EXPECT_EQ(parameters.baud, 9600u);
  // One start bit, eight data bits and one stop bit.
  EXPECT_EQ(getSerialParametersCharacterBits(&parameters), 10u);
}

TEST_F(EndpointTest, TheNullTypeTakesAnyDescriptor) {
  // Left unset because its address is all that is compared.
  int driverData;
  descriptor.null.options.driverData = &driverData;
  ResourceEndpoint *endpoint = openResourceEndpoint("null:", &descriptor);
  ASSERT_NE(endpoint, nullptr);
  EXPECT_EQ(getEndpointResourceType(endpoint), RESOURCE_TYPE_NULL);
  EXPECT_EQ(getEndpointApplicationData(endpoint), &driverData);
  // True at once, without using any of the 1000 ms, although the reads below find nothing.
  EXPECT_TRUE(awaitEndpointInput(endpoint, 1000));
  EXPECT_EQ(elapsedMilliseconds(), 0);

  unsigned char buffer[4];
  // No data is 0 with EAGAIN; -1 is kept for real errors.
  EXPECT_EQ(readEndpointData(endpoint, buffer, sizeof(buffer), true), 0);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_FALSE(readEndpointByte(endpoint, buffer, true));
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_TRUE(discardEndpointInput(endpoint));
  {
    CapturedStderr captured;
    // An operation the resource type lacks fails with ENOSYS, which is 38 on Linux and appears as
    // that number in the messages.
    EXPECT_EQ(writeEndpointData(endpoint, "x", 1), -1);
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_TRUE(reconfigureEndpoint(endpoint, &parameters));  // unavailable, yet true
    EXPECT_EQ(getEndpointTransferTime(endpoint, 100), 0u);
    std::string text = captured.text();
    EXPECT_NE(text.find("writeData error 38"), std::string::npos) << text;
    EXPECT_NE(text.find("reconfigureResource error 38"), std::string::npos) << text;
  }

  // Its monitor is in place at once and never calls back again.
  int calls = 0;
  EndpointInputMonitor *monitor = newEndpointInputMonitor(
      endpoint, 10,
      [](const EndpointInputNotice *notice) {
        *static_cast<int *>(notice->data) += 1;
        return false;
      },
      &calls);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->alarm, nullptr);
  waitMilliseconds(100);
  EXPECT_EQ(calls, 1);
  destroyEndpointInputMonitor(monitor);
  EXPECT_FALSE(closeResourceEndpoint(endpoint) == false);
}

TEST_F(EndpointTest, RefusesIdentifiersNoOfferedTypeTakes) {
  struct Case {
    const char *identifier;
    bool serial;
  };
  // COM1 is refused because the descriptor offers no serial parameters. The usb: and bluetooth:
  // names are refused even with serial offered, so they do not fall through to being taken as
  // serial ports.
  const Case cases[] = {{"COM1", false}, {"", false}, {"usb:", true}, {"bluetooth:00:11:22:33:44:55", true}};
  for (const Case &c : cases) {
    descriptor.serial.parameters = c.serial ? &parameters : nullptr;
    CapturedStderr captured;
    // Cleared so that ENOSYS must come from this case and not from the one before.
    errno = 0;
    EXPECT_EQ(openResourceEndpoint(c.identifier, &descriptor), nullptr) << c.identifier;
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_NE(captured.text().find(std::string("unsupported generic resource identifier: ") + c.identifier),
              std::string::npos)
        << captured.text();
  }
  EXPECT_TRUE(state().connectedPaths.empty());
}

TEST_F(EndpointTest, OpensSerialWithTheDriversParameters) {
  parameters.parity = SERIAL_PARITY_EVEN;
  parameters.stopBits = 2;
  // The delay is spent inside the open, which the manual clock shows as exactly 250 ms.
  descriptor.serial.options.settleDelay = 250;
  ResourceEndpoint *endpoint = openSerial("serial:COM2+baud=1200");
  ASSERT_NE(endpoint, nullptr);
  EXPECT_EQ(elapsedMilliseconds(), 250);
  EXPECT_EQ(state().connectedPaths, (std::vector<std::string>{root.device("COM2")}));
  EXPECT_EQ(getEndpointResourceType(endpoint), RESOURCE_TYPE_SERIAL);
  // 8E2 takes 1 + 8 + 1 + 2 = 12 bits a character, and 9600 / 12 = 800. The baud=1200 in the
  // identifier would have given 100.
  EXPECT_EQ(getEndpointBytesPerSecond(endpoint), 800u);  // the driver's 9600 8E2 wins
  SerialDevice *device = static_cast<SerialDevice *>(getEndpointResourceObject(endpoint));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(fake_serial::settingOf(device->pendingAttributes).speed, 9600u);

  parameters = {9600, 8, 1, SERIAL_PARITY_NONE, SERIAL_FLOW_NONE};
  EXPECT_TRUE(reconfigureEndpoint(endpoint, &parameters));
  // 8N1 takes 10 bits, so the rate follows the new setting: 9600 / 10 = 960.
  EXPECT_EQ(getEndpointBytesPerSecond(endpoint), 960u);
  // 10 * 1000 / 960 is 10.4 ms, rounded up so that the time is not too short.
  EXPECT_EQ(getEndpointTransferTime(endpoint, 10), 11u);

  // A refused setting leaves the rate worked out from the last good one.
  parameters.dataBits = 9;
  EXPECT_FALSE(reconfigureEndpoint(endpoint, &parameters));
  EXPECT_EQ(getEndpointBytesPerSecond(endpoint), 960u);

  {
    CapturedStderr captured;
    // The serial type has no name, tell or HID item operation. Each wrapper reports that with its
    // own failure value: null, -1 or 0.
    EXPECT_EQ(getEndpointResourceName(endpoint), nullptr);
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_EQ(tellEndpoint(endpoint, 0, 0, 0, 0, 0, nullptr, 0), -1);
    EXPECT_EQ(getEndpointHidReportSize(endpoint, 1), 0u);
    std::string text = captured.text();
    EXPECT_NE(text.find("getResourceName error 38"), std::string::npos) << text;
    EXPECT_NE(text.find("tellResource error 38"), std::string::npos) << text;
    EXPECT_NE(text.find("getHidReportItems error 38"), std::string::npos) << text;
  }
  const unsigned char report[] = {1, 2};
  errno = 0;
  // An empty report is refused with EINVAL, which tells a bad argument from an operation that is
  // not there.
  EXPECT_EQ(writeEndpointHidReport(endpoint, report, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(writeEndpointHidFeature(endpoint, report, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_TRUE(closeResourceEndpoint(endpoint));
  EXPECT_EQ(state().opens, state().closes);
}

TEST_F(EndpointTest, ASerialSettingTheLineRefusesFailsTheOpen) {
  // The port does open, and the setting is refused afterwards. The counts show that the failed
  // open closes it again.
  parameters.dataBits = 6;
  EXPECT_EQ(openSerial(), nullptr);
  EXPECT_EQ(state().opens, 1u);
  EXPECT_EQ(state().closes, 1u);
}

TEST_F(EndpointTest, ReadsInChunksAndHoldsAnErrorBehindDeliveredBytes) {
  ResourceEndpoint *endpoint = openSerial();
  ASSERT_NE(endpoint, nullptr);
  unsigned char buffer[8];

  // A request for no bytes is answered without calling the transport, as the empty record shows.
  EXPECT_EQ(readEndpointData(endpoint, buffer, 0, true), 0);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_TRUE(state().gets.empty());

  // An answer is a list of bytes with an optional error after it. The three bytes are delivered
  // first and the error comes with the next read.
  state().answers.push_back({{1, 2, 3}});
  state().answers.push_back({{}, EIO});
  EXPECT_EQ(readEndpointData(endpoint, buffer, sizeof(buffer), false), 3);
  EXPECT_EQ(readEndpointData(endpoint, buffer, sizeof(buffer), false), -1);
  EXPECT_EQ(errno, EIO);
  // The error is reported once and does not stick: the next read delivers data again.
  state().answers.push_back({{4}});
  EXPECT_EQ(readEndpointData(endpoint, buffer, sizeof(buffer), false), 1);
  EXPECT_EQ(buffer[0], 4);

  // One transport call per chunk; the first waits only when asked, later ones always.
  state().gets.clear();
  std::vector<uint8_t> many(100);
  for (size_t index = 0; index < many.size(); index += 1) many[index] = uint8_t(index);
  state().answers.push_back({many});
  std::vector<uint8_t> got;
  unsigned char byte;
  while (readEndpointByte(endpoint, &byte, false)) got.push_back(byte);
  EXPECT_EQ(got, many);
  // The first call fetches a full chunk of 64, the second the remaining 36, and the third finds
  // nothing and ends the loop.
  ASSERT_EQ(state().gets.size(), 3u);
  EXPECT_EQ(state().gets[0].size, 64u);
  EXPECT_EQ(state().gets[0].initialTimeout, 0);

  state().gets.clear();
  state().answers.push_back({std::vector<uint8_t>(70, 7)});
  std::vector<uint8_t> large(80);
  EXPECT_EQ(readEndpointData(endpoint, large.data(), large.size(), false), 70);
  // 70 bytes arrive as 64 and 6, and a third call comes back empty because the 80 asked for are
  // not reached.
  ASSERT_EQ(state().gets.size(), 3u);
  EXPECT_EQ(state().gets[0].initialTimeout, 0);
  // The wait before a later chunk is the serial default read timeout of 100, although the caller
  // passed false.
  EXPECT_EQ(state().gets[1].initialTimeout, 100);
  EXPECT_EQ(state().gets[1].subsequentTimeout, 0);

  // Discarding stops at the first empty read; an error stops it with false.
  state().answers.push_back({{1, 2}});
  EXPECT_TRUE(discardEndpointInput(endpoint));
  state().answers.push_back({{}, EIO});
  EXPECT_FALSE(discardEndpointInput(endpoint));

  EXPECT_EQ(writeEndpointData(endpoint, "\x03\x7f", 2), 2);
  EXPECT_EQ(state().written, (std::vector<uint8_t>{0x03, 0x7F}));
  closeResourceEndpoint(endpoint);
}

TEST_F(EndpointTest, AwaitsInputHeldInItsBufferAtOnce) {
  ResourceEndpoint *endpoint = openSerial();
  ASSERT_NE(endpoint, nullptr);
  EXPECT_FALSE(awaitEndpointInput(endpoint, 0));
  // Reading one byte takes the whole answer from the transport, so the second stays in the
  // endpoint's buffer. With no answer queued any more, the true below can come only from there.
  state().answers.push_back({{1, 2}});
  unsigned char byte;
  EXPECT_TRUE(readEndpointByte(endpoint, &byte, false));
  EXPECT_TRUE(state().answers.empty());
  EXPECT_TRUE(awaitEndpointInput(endpoint, 0));
  closeResourceEndpoint(endpoint);
}

// What countPoll works on. busyCalls is how many more polls will report work, and clock must be
// set before the monitor is made, since the first poll comes at time 0.
struct PollCount {
  int calls = 0;
  int busyCalls = 0;
  std::vector<int64_t> times;
  ManualClock *clock = nullptr;
};

// Records the time of each poll, then returns true while busyCalls lasts. True asks for another
// poll at once and false for one after the interval.
bool countPoll(const EndpointInputNotice *notice) {
  PollCount *count = static_cast<PollCount *>(notice->data);
  count->calls += 1;
  count->times.push_back(count->clock->elapsedMilliseconds());
  if (count->busyCalls > 0) {
    count->busyCalls -= 1;
    return true;
  }
  return false;
}

TEST_F(EndpointTest, AMonitorWithoutTheResourcesOwnPolls) {
  PollCount count;
  count.clock = &clock();
  count.busyCalls = 2;
  // A monitor needs no endpoint; with null it is purely a timed poll.
  EndpointInputMonitor *monitor = newEndpointInputMonitor(nullptr, 40, countPoll, &count);
  ASSERT_NE(monitor, nullptr);
  EXPECT_NE(monitor->alarm, nullptr);
  waitMilliseconds(100);
  // At once, twice more at once while it reported work, then every 40 ms.
  EXPECT_EQ(count.times, (std::vector<int64_t>{0, 0, 0, 40, 80}));
  destroyEndpointInputMonitor(monitor);
  // Two more intervals pass without a call, so destroying the monitor also cancels its alarm.
  waitMilliseconds(100);
  EXPECT_EQ(count.calls, 5);

  // The serial type on a platform that cannot monitor input polls too.
  ResourceEndpoint *endpoint = openSerial();
  ASSERT_NE(endpoint, nullptr);
  count = PollCount();
  count.clock = &clock();
  monitor = newEndpointInputMonitor(endpoint, 25, countPoll, &count);
  ASSERT_NE(monitor, nullptr);
  EXPECT_NE(monitor->alarm, nullptr);
  waitMilliseconds(60);
  // At 0, 25 and 50 ms; the next would be due at 75.
  EXPECT_EQ(count.calls, 3);
  destroyEndpointInputMonitor(monitor);
  closeResourceEndpoint(endpoint);
}

}  // namespace

namespace {

// Has no fake platform, so the endpoint works on a terminal line. Serial is offered from the
// start, with the default parameters.
class EndpointPtyTest : public WaitFixture {
 protected:
  EndpointPtyTest() {
    initializeResourceDescriptor(&descriptor);
    initializeSerialParameters(&parameters);
    descriptor.serial.parameters = &parameters;
  }

  ResourceDescriptor descriptor;
  SerialParameters parameters;
  Pty pty;
};

// The endpoint is stored here so that the callback can read from it, and so has to be set before
// the monitor is made.
struct MonitoredInput {
  ResourceEndpoint *endpoint = nullptr;
  int calls = 0;
  std::vector<uint8_t> bytes;
};

// Reads until the endpoint is empty, so one call may take several bytes. The number of calls
// therefore says nothing about the number of bytes.
bool takeInput(const EndpointInputNotice *notice) {
  MonitoredInput *input = static_cast<MonitoredInput *>(notice->data);
  input->calls += 1;
  unsigned char byte;
  while (readEndpointByte(input->endpoint, &byte, false)) input->bytes.push_back(byte);
  return true;
}

TEST_F(EndpointPtyTest, ALineMonitorsItsOwnInput) {
  ResourceEndpoint *endpoint = openResourceEndpoint(("serial:" + pty.slavePath()).c_str(), &descriptor);
  ASSERT_NE(endpoint, nullptr);
  EXPECT_EQ(getEndpointBytesPerSecond(endpoint), 960u);

  MonitoredInput input;
  input.endpoint = endpoint;
  // The interval of 1000 ms is far longer than the 20 ms waited below, so bytes seen by then were
  // not found by a timed poll.
  EndpointInputMonitor *monitor = newEndpointInputMonitor(endpoint, 1000, takeInput, &input);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->alarm, nullptr);
  // The first call is made while the monitor is being created, to catch input that was there
  // before it.
  EXPECT_EQ(input.calls, 1);

  // A terminal in its usual mode would turn 0x03 into a signal and 0x0D into 0x0A. Receiving them
  // unchanged shows that the open made the line raw.
  pty.send({0x03, 0x0A, 0x0D});
  waitMilliseconds(20);
  EXPECT_GE(input.calls, 2);
  EXPECT_EQ(input.bytes, (std::vector<uint8_t>{0x03, 0x0A, 0x0D}));

  destroyEndpointInputMonitor(monitor);
  int calls = input.calls;
  // Without a monitor the byte is not taken by the callback. It waits in the line, where the
  // direct read below finds it.
  pty.send({0x11});
  waitMilliseconds(20);
  EXPECT_EQ(input.calls, calls);
  unsigned char byte = 0;
  EXPECT_TRUE(readEndpointByte(endpoint, &byte, true));
  EXPECT_EQ(byte, 0x11);
  EXPECT_TRUE(closeResourceEndpoint(endpoint));
}

TEST_F(EndpointPtyTest, ALostLineIsAReadError) {
  ResourceEndpoint *endpoint = openResourceEndpoint(pty.slavePath().c_str(), &descriptor);
  ASSERT_NE(endpoint, nullptr);
  // Closing the master hangs up the line. The read must report this as -1 with EIO and not as 0,
  // which would look like a line that is merely quiet.
  pty.closeMaster();
  unsigned char buffer[8];
  EXPECT_EQ(readEndpointData(endpoint, buffer, sizeof(buffer), true), -1);
  EXPECT_EQ(errno, EIO);
  // The close still succeeds after the line is gone.
  EXPECT_TRUE(closeResourceEndpoint(endpoint));
}

}  // namespace
