/*
 * Runs the DOS serial operations against a simulated PC, whose UARTs, BIOS interrupts and low
 * memory are modelled while the device files are FIFOs. Tests call the common serial functions and
 * then compare UART registers, the ordered trace of port accesses or the log of BIOS calls. A
 * changed setting stays pending until the device is used, so awaitSerialInput with a zero timeout
 * often serves to put it in force. Trace and log accumulate, so they are cleared before the step
 * under test. Closing a device restores the setting found at its opening, which several tests
 * check last.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "io/serial/serial.h"
#include "tests/io/io_support.h"
#include "tests/support/captured_stream.h"
#include "tests/support/dos/simulated_pc_fixture.h"
#include "tests/support/wait_fixture.h"

namespace {

using dos::UartDevice;

class DosSerialTest : public WithSimulatedPc<WaitFixture> {
 protected:
  // The base class sets up first. COM1 and COM2 alone get device files here; a test that wants
  // another name makes its own.
  void SetUp() override {
    WaitFixture::SetUp();
    root.makeFifo("COM1");
    root.makeFifo("COM2");
  }

  // Clears what the opening itself left in the trace and the log, so tests see later accesses
  // alone. Tests about the opening call openSerialDevice directly. A null device is passed on for
  // the caller to assert.
  SerialDevice *open(const char *identifier) {
    SerialDevice *device = openSerialDevice(identifier);
    pc.bus().clearTrace();
    pc.clearInterruptLog();
    return device;
  }

  // The BIOS serial calls made since the last clear: {AH, AL, DX}.
  std::vector<std::vector<unsigned>> biosCalls() const {
    std::vector<std::vector<unsigned>> calls;
    for (const dos::InterruptCall &call : pc.interruptLog()) {
      // Interrupt 0x14 is the BIOS serial service. The registers below are those at entry, before
      // the BIOS put its status into AX.
      if (call.interrupt != 0x14) continue;
      calls.push_back({dos::highByte(call.entry.eax), dos::lowByte(call.entry.eax), dos::lowWord(call.entry.edx)});
    }
    return calls;
  }

  // Keeps the calls with AH 0, which set speed and format. In an entry such as {0, 0xE3, 1}, 0xE3
  // is the setting and 1 is COM2, since DX counts ports from zero.
  std::vector<std::vector<unsigned>> biosInitializations() const {
    std::vector<std::vector<unsigned>> calls;
    for (const auto &call : biosCalls()) {
      if (call[0] == 0) calls.push_back(call);
    }
    return calls;
  }

  SerialPlatformScope platform{dosSerialOperations};
  ScratchDeviceRoot root;
};

TEST_F(DosSerialTest, FindsThePortFromTheTrueNameAndItsBaseInTheBiosTable) {
  SerialDevice *device = open("COM2");
  ASSERT_NE(device, nullptr);
  // Ports count from zero, so COM2 is 1.
  EXPECT_EQ(device->port, 1);
  EXPECT_GE(device->fd, 0);

  // Move COM2's table word onto COM1's UART: the next access follows it.
  pc.memory().writeWord(0x402, dos::com1Base);
  uint8_t lines;
  EXPECT_TRUE(getSerialLines(device, &lines));
  // Reads modem status at base + 6 and modem control at base + 4: the lines reported combine the
  // inputs with the outputs the PC drives itself.
  EXPECT_EQ(pc.bus().programTrace(),
            (std::vector<dos::PortAccess>{tracedIn(dos::com1Base + 6, 0x00), tracedIn(dos::com1Base + 4, 0x00)}));
  // The word goes back before the close, so that the close works on COM2's own UART.
  pc.memory().writeWord(0x402, dos::com2Base);
  closeSerialDevice(device);
}

TEST_F(DosSerialTest, ReadsThePortSettingWithInterruptsHeldOff) {
  // Bit 7 of line control turns base + 0 and base + 1 into the divisor's low and high byte: 0x9A
  // is 0x1A with that bit. Divisor 6 gives 115200 / 6 = 19200, and 0x1A means seven bits, even
  // parity, one stop bit.
  pc.uart(1).writePort(dos::com2Base + 3, 0x9A);  // 7E1 at 19200
  pc.uart(1).writePort(dos::com2Base + 0, 6);
  pc.uart(1).writePort(dos::com2Base + 1, 0);
  pc.uart(1).writePort(dos::com2Base + 3, 0x1A);
  pc.bus().clearTrace();

  SerialDevice *device = openSerialDevice("COM2");
  ASSERT_NE(device, nullptr);
  const uint16_t base = dos::com2Base;
  // The divisor can be read only while bit 7 is set, and meanwhile an interrupt handler reading
  // data at base + 0 would get the divisor instead. The whole sequence is therefore masked, up to
  // the write that puts 0x1A back.
  EXPECT_EQ(pc.bus().programTrace(),
            (std::vector<dos::PortAccess>{maskedIn(base + 3, 0x1A), maskedOut(base + 3, 0x9A), maskedIn(base + 1, 0),
                                          maskedIn(base + 0, 6), maskedOut(base + 3, 0x1A)}));
  EXPECT_TRUE(pc.interruptsEnabled());
  const unsigned char *original = device->originalAttributes.bytes;
  EXPECT_EQ(original[0], 0x1A);  // speed code 8 & 7 = 0 in bits 7-5
  // Bytes 4 and 5 hold the divisor and bytes 6 and 7 the speed code, low byte first.
  EXPECT_EQ(original[4] | original[5] << 8, 6);
  EXPECT_EQ(original[6] | original[7] << 8, 8);
  EXPECT_EQ(getSerialCharacterBits(device), 10u);  // the pending defaults: 8N1
  closeSerialDevice(device);

  // Interrupts that were off stay off.
  pc.setInterruptsEnabled(false);
  // An opening that ended by simply enabling interrupts would pass the check above and fail this
  // one.
  device = openSerialDevice("COM2");
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(pc.interruptsEnabled());
  closeSerialDevice(device);
}

TEST_F(DosSerialTest, SetsSlowSpeedsThroughTheBiosAndFastOnesDirectly) {
  SerialDevice *device = open("COM2");
  ASSERT_NE(device, nullptr);
  // Nothing has arrived, so the answer is false; the call matters for applying the pending
  // setting.
  EXPECT_FALSE(awaitSerialInput(device, 0));
  EXPECT_TRUE(biosInitializations().empty());  // 9600 8N1 is what the BIOS left

  EXPECT_TRUE(setSerialBaud(device, 2400));
  EXPECT_FALSE(awaitSerialInput(device, 0));
  // 0xA3 is 101 00 0 11 in binary: speed code 5 for 2400, no parity, one stop bit, eight data
  // bits. The divisor is 115200 / 2400 = 48.
  EXPECT_EQ(biosInitializations(), (std::vector<std::vector<unsigned>>{{0, 0xA3, 1}}));
  EXPECT_EQ(pc.uart(1).divisor(), 48);

  pc.clearInterruptLog();
  EXPECT_TRUE(setSerialBaud(device, 9600));
  EXPECT_FALSE(awaitSerialInput(device, 0));
  // The same format with speed code 7, the highest that three bits can hold.
  EXPECT_EQ(biosInitializations(), (std::vector<std::vector<unsigned>>{{0, 0xE3, 1}}));

  pc.clearInterruptLog();
  pc.bus().clearTrace();
  // 19200 lies beyond the BIOS codes, which end at 9600, so the UART is programmed directly.
  SerialParameters parameters = {19200, 8, 1, SERIAL_PARITY_EVEN, SERIAL_FLOW_NONE};
  EXPECT_TRUE(setSerialParameters(device, &parameters));
  EXPECT_FALSE(awaitSerialInput(device, 0));
  EXPECT_TRUE(biosInitializations().empty());
  const uint16_t base = dos::com2Base;
  std::vector<dos::PortAccess> trace = pc.bus().programTrace();
  ASSERT_GE(trace.size(), 4u);
  // 0x9B opens the divisor latch, 6 and 0 are its two bytes, and 0x1B closes it with eight bits
  // and even parity. Accesses after these four are not compared.
  EXPECT_EQ(std::vector<dos::PortAccess>(trace.begin(), trace.begin() + 4),
            (std::vector<dos::PortAccess>{maskedOut(base + 3, 0x9B), maskedOut(base + 0, 6), maskedOut(base + 1, 0),
                                          maskedOut(base + 3, 0x1B)}));
  EXPECT_EQ(pc.uart(1).baud(), 19200u);
  EXPECT_EQ(pc.uart(1).lineControl(), 0x1B);
  EXPECT_TRUE(pc.interruptsEnabled());

  closeSerialDevice(device);  // back to 9600 8N1 through the BIOS
  EXPECT_EQ(pc.uart(1).baud(), 9600u);
  EXPECT_EQ(pc.uart(1).lineControl(), 0x03);
}

// A refused value must leave the pending setting alone, while the accepted ones after it add up in
// the same byte.
TEST_F(DosSerialTest, RefusesWhatTheUartCannotDo) {
  SerialDevice *device = open("COM1");
  ASSERT_NE(device, nullptr);
  CapturedStderr captured;
  EXPECT_FALSE(setSerialDataBits(device, 5));
  EXPECT_FALSE(setSerialParity(device, SERIAL_PARITY_MARK));
  EXPECT_FALSE(setSerialParity(device, SERIAL_PARITY_SPACE));
  EXPECT_FALSE(setSerialFlowControl(device, SERIAL_FLOW_HARDWARE));
  EXPECT_TRUE(setSerialDataBits(device, 7));
  EXPECT_TRUE(setSerialStopBits(device, 2));
  EXPECT_TRUE(setSerialParity(device, SERIAL_PARITY_ODD));
  std::string text = captured.text();
  EXPECT_NE(text.find("unsupported serial data bit count: 5"), std::string::npos);
  EXPECT_NE(text.find("unsupported serial parity: 3"), std::string::npos);
  EXPECT_NE(text.find("unsupported serial flow control: 0X0A"), std::string::npos);
  // 0xE0 is speed code 7 for 9600, 0x08 odd parity, 0x04 two stop bits and 0x02 seven data bits.
  EXPECT_EQ(device->pendingAttributes.bytes[0], 0xE0 | 0x08 | 0x04 | 0x02);
  // One start bit, seven data bits, a parity bit and two stop bits make 11.
  EXPECT_EQ(getSerialCharacterBits(device), 11u);
  closeSerialDevice(device);
}

TEST_F(DosSerialTest, APortAtAnUnknownDivisorGetsItBackAtTheClose) {
  struct Case {
    uint16_t divisor;
    std::vector<std::string> warnings;
  };
  // Divisor 5 works out as 115200 / 5 = 23040, a speed without a definition, so two warnings come.
  // Divisor 0 gives no speed to name and brings just the second.
  const Case cases[] = {
      {5, {"undefined serial baud: 23040", "unsupported serial divisor: 5"}},
      {0, {"unsupported serial divisor: 0"}},
  };
  for (const Case &c : cases) {
    UartDevice &uart = pc.uart(0);
    // 0x83 is 0x03 with the latch bit, so the next two writes set the divisor's low and high byte;
    // 0x03 closes the latch again.
    uart.writePort(dos::com1Base + 3, 0x83);
    uart.writePort(dos::com1Base + 0, c.divisor & 0xFF);
    uart.writePort(dos::com1Base + 1, c.divisor >> 8);
    uart.writePort(dos::com1Base + 3, 0x03);

    CapturedStderr captured;
    SerialDevice *device = openSerialDevice("COM1");
    ASSERT_NE(device, nullptr);
    std::string text = captured.take();
    for (const std::string &warning : c.warnings) EXPECT_NE(text.find(warning), std::string::npos) << text;
    const unsigned char *original = device->originalAttributes.bytes;
    // Divisor and speed code are both zero for a speed that is not known, even where the divisor
    // found was 5. What the close writes back is thus not taken from these bytes.
    EXPECT_EQ(original[4] | original[5] << 8 | original[6] << 16 | original[7] << 24, 0);  // speed word 0

    EXPECT_FALSE(awaitSerialInput(device, 0));  // puts 9600 in force
    // 115200 / 9600 = 12.
    EXPECT_EQ(uart.divisor(), 12);
    pc.clearInterruptLog();
    closeSerialDevice(device);
    EXPECT_EQ(uart.divisor(), c.divisor);
    EXPECT_EQ(uart.lineControl(), 0x03);
    // The log was cleared just before the close, so this shows that the old divisor went back by
    // port writes; no BIOS speed code could express it.
    EXPECT_TRUE(biosInitializations().empty());
  }
}

TEST_F(DosSerialTest, ReceivesThroughTheBiosAndSendsThroughTheDeviceFile) {
  SerialDevice *device = open("COM2");
  ASSERT_NE(device, nullptr);

  EXPECT_FALSE(awaitSerialInput(device, 0));
  EXPECT_EQ(errno, EAGAIN);
  // A zero timeout takes no time on the fixture's clock.
  EXPECT_EQ(elapsedMilliseconds(), 0);

  uint8_t buffer[8];
  // With no byte arriving, the 30 ms for the first one run out; the 10 ms for later ones do not
  // come into play. An overshoot of up to 2 ms is accepted.
  EXPECT_EQ(readSerialData(device, buffer, sizeof(buffer), 30, 10), 0);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_GE(elapsedMilliseconds(), 30);
  EXPECT_LE(elapsedMilliseconds(), 32);

  // Control characters such as Ctrl-C, line feed and XON, which a console or a terminal driver
  // might act on, have to arrive unchanged.
  const std::vector<uint8_t> bytes = {0x03, 0x0A, 0x0D, 0x11, 0x7F};
  pc.uart(1).receive(bytes);
  EXPECT_TRUE(awaitSerialInput(device, 0));
  EXPECT_EQ(readSerialData(device, buffer, sizeof(buffer), 0, 0), 5);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), bytes);

  // The length is given because the data holds a zero byte.
  EXPECT_EQ(writeSerialData(device, "\x1b\x00z", 3), 3);
  uint8_t sent[8];
  // The device file is a FIFO, so what was written can be read back through the same descriptor.
  // The UART having transmitted nothing confirms the path taken.
  EXPECT_EQ(::read(device->fd, sent, sizeof(sent)), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(sent), 3), std::string("\x1b\x00z", 3));
  EXPECT_TRUE(pc.uart(1).transmitted().empty());
  closeSerialDevice(device);
}

TEST_F(DosSerialTest, DrivesTheModemLinesWithInterruptsHeldOff) {
  SerialDevice *device = open("COM2");
  ASSERT_NE(device, nullptr);
  pc.uart(1).setModemInputs(UartDevice::clearToSend | UartDevice::carrierDetect);
  EXPECT_TRUE(setSerialLines(device, SERIAL_LINE_DTR | SERIAL_LINE_RTS, 0));
  EXPECT_TRUE(setSerialRequestToSend(device, false));
  const uint16_t base = dos::com2Base;
  // DTR is bit 0 and RTS bit 1 of modem control: 0x00 becomes 0x03, then 0x01. Each change reads
  // the register and writes it back, with interrupts masked so that no handler can alter it in
  // between.
  EXPECT_EQ(pc.bus().programTrace(),
            (std::vector<dos::PortAccess>{maskedIn(base + 4, 0x00), maskedOut(base + 4, 0x03), maskedIn(base + 4, 0x03),
                                          maskedOut(base + 4, 0x01)}));
  uint8_t lines;
  EXPECT_TRUE(getSerialLines(device, &lines));
  // CTS and carrier come from the modem inputs set above, DTR from the control register. RTS is
  // missing because it was just lowered.
  EXPECT_EQ(lines, SERIAL_LINE_CTS | SERIAL_LINE_CAR | SERIAL_LINE_DTR);
  EXPECT_TRUE(testSerialClearToSend(device));
  EXPECT_FALSE(testSerialDataSetReady(device));
  EXPECT_FALSE(waitForSerialDataSetReady(device, true, false));  // changes cannot be awaited
  closeSerialDevice(device);
}

TEST_F(DosSerialTest, RestartPutsTheLinesBackAsFound) {
  // The value in modem control before the restart, and the writes to that register expected in
  // order.
  struct Case {
    uint8_t found;
    std::vector<uint8_t> controlWrites;
  };
  const Case cases[] = {
      {0x01, {0x00, 0x01}},  // DTR up: both down, then DTR up and RTS down again
      {0x00, {0x00}},        // both down: no lowering, and lowered again at the end
      {0x03, {0x00, 0x03}},
  };
  for (const Case &c : cases) {
    SerialDevice *device = open("COM2");
    ASSERT_NE(device, nullptr);
    pc.uart(1).writePort(dos::com2Base + 4, c.found);
    pc.bus().clearTrace();
    // The clock runs on across the cases, so each measures from its own start.
    int64_t start = elapsedMilliseconds();

    EXPECT_TRUE(restartSerialDevice(device, 19200));
    EXPECT_EQ(elapsedMilliseconds() - start, 500);
    std::vector<uint8_t> writes;
    for (const dos::PortAccess &access : pc.bus().programTrace()) {
      // The restart also sets the speed, so writes to other ports are passed over.
      if (access.direction == dos::PortDirection::out && access.port == dos::com2Base + 4) {
        writes.push_back(access.value);
      }
    }
    EXPECT_EQ(writes, c.controlWrites) << int(c.found);
    EXPECT_EQ(pc.uart(1).modemControl(), c.found);
    EXPECT_EQ(pc.uart(1).baud(), 19200u);
    closeSerialDevice(device);
    // The close returns to the speed found, which lets the next case start from 9600 again.
    EXPECT_EQ(pc.uart(1).baud(), 9600u);
  }
}

TEST_F(DosSerialTest, RefusesNamesAndPortsThatAreNoUart) {
  root.makeFifo("LPT1");
  root.makeFifo("COM5");
  root.makeFifo("COM4");
  struct Case {
    const char *identifier;
    std::string message;
  };
  // LPT1 has a device file but no COM number. COM5 has one too, yet the BIOS table holds four
  // ports. COM4 is in the table with base 0, and COM7 has no device file, which gives the
  // different error text.
  const Case cases[] = {
      {"LPT1", "could not determine serial device number: " + root.device("LPT1")},
      {"COM5", "cannot open serial device: " + root.device("COM5") + ": No such device"},
      {"COM4", "cannot open serial device: " + root.device("COM4") + ": No such device"},  // base word 0
      {"COM7", "cannot open serial device: " + root.device("COM7") + ": No such file or directory"},
  };
  for (const Case &c : cases) {
    CapturedStderr captured;
    errno = 0;
    EXPECT_EQ(openSerialDevice(c.identifier), nullptr) << c.identifier;
    EXPECT_NE(captured.text().find(c.message), std::string::npos) << captured.text();
  }
  // The refusals come before a port is touched: with no base known, an access could hit other
  // hardware.
  EXPECT_TRUE(pc.bus().programTrace().empty());

  // A zero base word marks the port as absent, although COM2's device file still exists.
  pc.memory().writeWord(0x402, 0);
  errno = 0;
  EXPECT_EQ(openSerialDevice("COM2"), nullptr);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_TRUE(pc.bus().programTrace().empty());
}

}  // namespace
