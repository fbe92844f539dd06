/*
 * Checks the serial layer above the platform, with the fake platform standing in for a port.
 * Opening parses an identifier into a device name and parameters, which end up in the device's
 * pending attributes. Setters change those pending attributes, the next read, write or wait puts
 * them in force, and closing restores the original setting. The tests read the pending side from
 * the device and the effective side from the fake's records, so the two can be told apart.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "io/serial/serial.h"
#include "tests/io/io_support.h"
#include "tests/support/captured_stream.h"
#include "tests/support/wait_fixture.h"

using fake_serial::settingOf;
using fake_serial::state;

namespace {

// The fake platform and the scratch device root are both in place before a test body runs, so a
// plain name such as COM1 resolves below the scratch directory and no real port is opened.
class SerialLayerTest : public WaitFixture {
 protected:
  fake_serial::Scope fake;
  ScratchDeviceRoot root;
};

struct OpenCase {
  const char *identifier;
  const char *deviceName;
  fake_serial::Setting pending;
};

// A missing or empty identifier means COM1 with the defaults, and an empty value, as in baud=,
// keeps the default. Parameter names may be shortened to one letter, and the first field is the
// device name even without name=. For parity, Even and evenly both pass as even.
TEST_F(SerialLayerTest, OpensWithTheIdentifiersSettings) {
  const OpenCase cases[] = {
      {nullptr, "COM1", {9600, 8, 1, SERIAL_PARITY_NONE, 0, 0}},
      {"", "COM1", {9600, 8, 1, SERIAL_PARITY_NONE, 0, 0}},
      {"COM2+baud=19200+parity=even", "COM2", {19200, 8, 1, SERIAL_PARITY_EVEN, 0, 0}},
      {"COM1+parity=Even", "COM1", {9600, 8, 1, SERIAL_PARITY_EVEN, 0, 0}},
      {"COM1+parity=evenly", "COM1", {9600, 8, 1, SERIAL_PARITY_EVEN, 0, 0}},
      {"ttyX+b=1200+d=7+s=2+p=mark+f=hardware", "ttyX", {1200, 7, 2, SERIAL_PARITY_MARK, SERIAL_FLOW_HARDWARE, 0}},
      {"name=COM3+baud=", "COM3", {9600, 8, 1, SERIAL_PARITY_NONE, 0, 0}},
  };
  for (const OpenCase &c : cases) {
    // Cleared for each case, so the size check below sees the connects of this one open.
    state().connectedPaths.clear();
    SerialDevice *device = openSerialDevice(c.identifier);
    ASSERT_NE(device, nullptr) << (c.identifier ? c.identifier : "(null)");
    ASSERT_EQ(state().connectedPaths.size(), 1u);
    EXPECT_EQ(state().connectedPaths[0], root.device(c.deviceName));
    fake_serial::Setting pending = settingOf(device->pendingAttributes);
    EXPECT_EQ(pending.speed, c.pending.speed) << c.identifier;
    EXPECT_EQ(pending.dataBits, c.pending.dataBits) << c.identifier;
    EXPECT_EQ(pending.stopBits, c.pending.stopBits) << c.identifier;
    EXPECT_EQ(pending.parity, c.pending.parity) << c.identifier;
    EXPECT_EQ(pending.flow, c.pending.flow) << c.identifier;
    // A start bit, the data bits, the stop bits and a parity bit if there is one: 1 + 8 + 1 + 0 =
    // 10 for the defaults, 1 + 7 + 2 + 1 = 11 for the ttyX case.
    EXPECT_EQ(getSerialCharacterBits(device),
              1 + c.pending.dataBits + c.pending.stopBits + (c.pending.parity != SERIAL_PARITY_NONE));
    closeSerialDevice(device);
  }
  EXPECT_EQ(state().opens, state().closes);
}

struct BadCase {
  const char *identifier;
  const char *message;
};

// The wording tells the stages apart: invalid for text that cannot be understood, undefined for a
// speed missing from the platform's table, unsupported for a value or a name that is understood
// but refused.
TEST_F(SerialLayerTest, RefusesBadParametersAndClosesWhatItOpened) {
  const BadCase cases[] = {
      {"COM1+parity=x", "invalid serial parity: x"},
      {"COM1+baud=fast", "invalid serial baud: fast"},
      {"COM1+baud=14400", "undefined serial baud: 14400"},
      {"COM1+dataBits=9", "unsupported serial data bit count: 9"},
      {"COM1+stopBits=one", "invalid serial stop bit count: one"},
      {"COM1+stopBits=3", "unsupported serial stop bit count: 3"},
      {"COM1+flowControl=xon", "invalid serial flow control: xon"},
      {"COM1+speed=1", "unsupported parameter: speed=1"},
      {"COM1+baud", "missing parameter value: baud"},
  };
  for (const BadCase &c : cases) {
    CapturedStderr captured;
    EXPECT_EQ(openSerialDevice(c.identifier), nullptr) << c.identifier;
    EXPECT_NE(captured.text().find(c.message), std::string::npos) << c.identifier << ": " << captured.text();
  }
  // Checked once for all the cases; a single device left open by a refusal would unbalance the
  // counts.
  EXPECT_EQ(state().opens, state().closes);
}

// The bad baud does not stop the parsing, so the user sees both errors from one attempt. The valid
// dataBits cannot rescue the open.
TEST_F(SerialLayerTest, TriesEveryParameterBeforeFailing) {
  CapturedStderr captured;
  EXPECT_EQ(openSerialDevice("COM1+baud=fast+parity=x+dataBits=7"), nullptr);
  std::string text = captured.text();
  EXPECT_NE(text.find("invalid serial baud: fast"), std::string::npos) << text;
  EXPECT_NE(text.find("invalid serial parity: x"), std::string::npos) << text;
  EXPECT_EQ(state().opens, 1u);
  EXPECT_EQ(state().closes, 1u);
}

TEST_F(SerialLayerTest, AFailedConnectOpensNothing) {
  state().connectFails = true;
  EXPECT_EQ(openSerialDevice("COM1"), nullptr);
  // The disconnect operation must not run for a device that was never connected.
  EXPECT_EQ(state().closes, 0u);
}

// The function moves the caller's pointer past a serial qualifier: serial:ttyS0 leaves ttyS0. An
// identifier of another kind stays whole, so it can be offered to the next kind of device.
TEST_F(SerialLayerTest, TellsSerialIdentifiersApart) {
  struct Case {
    const char *identifier;
    bool serial;
    const char *rest;
  };
  const Case cases[] = {
      {"COM1", true, "COM1"},
      {"com12:x", true, "com12:x"},
      {"serial:ttyS0", true, "ttyS0"},
      {"ser:/dev/ttyUSB0", true, "/dev/ttyUSB0"},
      {"ttyS0", true, "ttyS0"},
      {"", true, ""},
      {"usb:", false, "usb:"},
      {"null:", false, "null:"},
      {"bluetooth:01:02", false, "bluetooth:01:02"},
  };
  for (const Case &c : cases) {
    // A copy, because the call may advance it and the messages still need the full text.
    const char *identifier = c.identifier;
    EXPECT_EQ(isSerialDeviceIdentifier(&identifier), c.serial) << c.identifier;
    EXPECT_STREQ(identifier, c.rest);
  }
}

TEST_F(SerialLayerTest, PutsAPendingSettingInForceOnceBeforeTheNextIo) {
  SerialDevice *device = openSerialDevice("COM1");
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(state().puts.empty());  // the defaults are what the port has

  EXPECT_TRUE(setSerialBaud(device, 19200));
  EXPECT_TRUE(setSerialParity(device, SERIAL_PARITY_ODD));
  EXPECT_TRUE(state().puts.empty());

  // The write is the first I/O after two changes and puts both in force with one call. The read
  // and the wait that follow find nothing pending, so the count stays at 1.
  EXPECT_EQ(writeSerialData(device, "ab", 2), 2);
  uint8_t buffer[4];
  EXPECT_EQ(readSerialData(device, buffer, sizeof(buffer), 0, 0), 0);
  EXPECT_FALSE(awaitSerialInput(device, 0));
  ASSERT_EQ(state().puts.size(), 1u);
  EXPECT_EQ(state().puts[0].speed, 19200u);
  EXPECT_EQ(state().puts[0].parity, unsigned(SERIAL_PARITY_ODD));

  closeSerialDevice(device);
  ASSERT_EQ(state().puts.size(), 2u);  // the original setting back
  EXPECT_EQ(state().puts[1].speed, 9600u);
  EXPECT_EQ(state().puts[1].parity, unsigned(SERIAL_PARITY_NONE));
}

// Parameters are applied one after another, up to the first refusal. Here the speed passes, 5 data
// bits are refused and the parity is not tried.
TEST_F(SerialLayerTest, ARefusedSettingLeavesThePendingOneAlone) {
  SerialDevice *device = openSerialDevice("COM1");
  ASSERT_NE(device, nullptr);
  SerialParameters parameters;
  initializeSerialParameters(&parameters);
  parameters.baud = 19200;
  parameters.dataBits = 5;
  parameters.parity = SERIAL_PARITY_EVEN;
  {
    CapturedStderr captured;
    EXPECT_FALSE(setSerialParameters(device, &parameters));
    EXPECT_NE(captured.text().find("unsupported serial data bit count: 5"), std::string::npos);
  }
  fake_serial::Setting pending = settingOf(device->pendingAttributes);
  EXPECT_EQ(pending.speed, 19200u);  // made before the refusal: stays
  EXPECT_EQ(pending.dataBits, 8u);
  EXPECT_EQ(pending.parity, unsigned(SERIAL_PARITY_NONE));  // never reached

  {
    CapturedStderr captured;
    EXPECT_FALSE(setSerialFlowControl(device, 0x0B));
    EXPECT_NE(captured.text().find("unsupported serial flow control: 0X01"), std::string::npos) << captured.text();
  }
  // The fake stores the bits it accepts even when it returns others as unsupported. A flow of zero
  // therefore shows that the layer did not let that partial change reach the pending attributes.
  EXPECT_EQ(settingOf(device->pendingAttributes).flow, 0u);
  closeSerialDevice(device);
}

// The offset is the state carried between calls: it tells how much of the packet is filled and
// whether a call begins a chunk or resumes one.
TEST_F(SerialLayerTest, ReadsAChunkAcrossCalls) {
  SerialDevice *device = openSerialDevice("COM1");
  ASSERT_NE(device, nullptr);
  uint8_t packet[5] = {};
  size_t offset = 0;

  state().answers.push_back({{1, 2, 3}});
  // Three of five bytes arrive and then the queue runs dry, so the call fails with EAGAIN but
  // keeps the offset at 3. The first request waits up to 100, the later ones up to 20.
  EXPECT_FALSE(readSerialChunk(device, packet, &offset, sizeof(packet), 100, 20));
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(offset, 3u);
  ASSERT_EQ(state().gets.size(), 4u);
  EXPECT_EQ(state().gets[0].initialTimeout, 100);
  EXPECT_EQ(state().gets[1].initialTimeout, 20);
  EXPECT_EQ(state().gets[3].initialTimeout, 20);

  state().gets.clear();
  state().answers.push_back({{4, 5}});
  EXPECT_TRUE(readSerialChunk(device, packet, &offset, sizeof(packet), 100, 20));
  EXPECT_EQ(offset, 5u);
  ASSERT_FALSE(state().gets.empty());
  EXPECT_EQ(state().gets[0].initialTimeout, 20);  // resumed: only the subsequent time-out
  EXPECT_EQ(std::vector<uint8_t>(packet, packet + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));

  // An interrupted read is tried again; another error ends the chunk.
  offset = 0;
  // With the offset back at 0, the EINTR is passed over, the 9 is stored and moves the offset to
  // 1, and the EIO then ends the call. The byte already read stays counted.
  state().answers.push_back({{}, EINTR});
  state().answers.push_back({{9}});
  state().answers.push_back({{}, EIO});
  EXPECT_FALSE(readSerialChunk(device, packet, &offset, 2, 100, 20));
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(offset, 1u);
  closeSerialDevice(device);
}

// Empty text is valid and leaves the preset baud alone. A null list allows any speed the platform
// defines, so 115200 passes there but fails against the list, while 14400 fails even without one.
TEST_F(SerialLayerTest, ValidatesADriversBaudParameter) {
  // The zero ends the list.
  const unsigned allowed[] = {9600, 19200, 0};
  struct Case {
    const char *text;
    const unsigned *allowed;
    bool valid;
    unsigned baud;
    const char *message;
  };
  const Case cases[] = {
      {"", allowed, true, 1200, nullptr},
      {"19200", allowed, true, 19200, nullptr},
      {"115200", nullptr, true, 115200, nullptr},
      {"fast", allowed, false, 1200, "invalid braille baud: 1200"},
      {"14400", nullptr, false, 1200, "undefined braille baud: 14400"},
      {"115200", allowed, false, 1200, "unsupported braille baud: 115200"},
  };
  for (const Case &c : cases) {
    CapturedStderr captured;
    // Preset anew for each case, so an unchanged 1200 shows that a rejected text did not overwrite
    // it.
    unsigned baud = 1200;
    EXPECT_EQ(validateSerialBaud(&baud, "braille baud", c.text, c.allowed), c.valid) << c.text;
    EXPECT_EQ(baud, c.baud);
    if (c.message) {
      EXPECT_NE(captured.text().find(c.message), std::string::npos) << captured.text();
    }
  }
}

TEST_F(SerialLayerTest, TestsAndSetsModemLines) {
  SerialDevice *device = openSerialDevice("COM1");
  ASSERT_NE(device, nullptr);
  state().lines = SERIAL_LINE_CTS;
  EXPECT_TRUE(testSerialClearToSend(device));
  EXPECT_FALSE(testSerialDataSetReady(device));
  // The second argument names lines that must be up, the third lines that must be down. With CTS
  // alone raised, both conditions hold.
  EXPECT_TRUE(testSerialLines(device, SERIAL_LINE_CTS, SERIAL_LINE_DSR | SERIAL_LINE_DTR));
  EXPECT_TRUE(setSerialDataTerminalReady(device, true));
  EXPECT_TRUE(setSerialRequestToSend(device, true));
  EXPECT_TRUE(setSerialRequestToSend(device, false));
  // RTS was raised and dropped again, so DTR is all that was added to the CTS set at the start.
  EXPECT_EQ(state().lines, SERIAL_LINE_CTS | SERIAL_LINE_DTR);
  // Already up: no waiting needed. A change the platform cannot wait for: false.
  EXPECT_TRUE(waitForSerialClearToSend(device, true, false));
  EXPECT_FALSE(waitForSerialDataSetReady(device, true, false));
  // CTS is already up, yet with the last argument true the present level is not enough. The layer
  // has to wait for a change, and the fake's serialMonitorWaitLines refuses that.
  EXPECT_FALSE(waitForSerialClearToSend(device, true, true));
  closeSerialDevice(device);
}

}  // namespace
