/*
 * Checks the simulated serial ports twice over: directly through their registers, and through BIOS
 * interrupt 0x14, whose handler works on the same UART devices. Register offsets are taken from
 * the port's base: 0 for data, 3 for line control, 4 for modem control, 5 for line status and 6
 * for modem status. The tests act as the program on one side and, through the UartDevice object,
 * as the far end of the line on the other. The BIOS calls find their UART through the port table
 * in the BIOS data area, not by a fixed address.
 */
#include <string>
#include <vector>

#include "core/dos/addresses.h"
#include "core/dos/hardware.h"
#include "core/dos/ports.h"
#include "tests/support/dos/simulated_pc_fixture.h"

using dos::RealModeRegisters;
using dos::UartDevice;

namespace {

struct LineSetting {
  uint16_t divisor;
  uint8_t lineControl;
  unsigned baud;
};

class UartDivisorLatch : public SimulatedPcParamTest<LineSetting> {};

TEST_P(UartDivisorLatch, IsWrittenAndReadThroughTheLatchAccessBit) {
  const LineSetting &c = GetParam();
  const uint16_t base = dos::com1Base;
  // While bit 7 of line control is set, offsets 0 and 1 reach the divisor, so 1047 (0x0417) goes
  // out as 0x17 and 0x04. The last write clears the bit again; without it, later data bytes would
  // change the divisor.
  dos::writePortByte(base + 3, c.lineControl | 0x80);
  dos::writePortByte(base + 0, c.divisor & 0xFF);
  dos::writePortByte(base + 1, c.divisor >> 8);
  dos::writePortByte(base + 3, c.lineControl);

  UartDevice &uart = pc.uart(0);
  EXPECT_EQ(uart.divisor(), c.divisor);
  // The rate is 115200 divided by the divisor, as a whole number: 115200 / 1047 is 110.03 and
  // gives 110.
  EXPECT_EQ(uart.baud(), c.baud);
  EXPECT_EQ(uart.lineControl(), c.lineControl);
  EXPECT_TRUE(uart.transmitted().empty());  // divisor bytes are not data

  uint8_t lineControl = dos::readPortByte(base + 3);
  // The latch bit is added to the setting just read, so that word length and parity survive the
  // detour and can be put back afterwards.
  dos::writePortByte(base + 3, lineControl | 0x80);
  uint8_t high = dos::readPortByte(base + 1);
  uint8_t low = dos::readPortByte(base + 0);
  dos::writePortByte(base + 3, lineControl);
  EXPECT_EQ(lineControl, c.lineControl);
  EXPECT_EQ(high << 8 | low, c.divisor);
  EXPECT_EQ(pc.uart(1).divisor(), 12);  // COM2 untouched
}

INSTANTIATE_TEST_SUITE_P(Settings, UartDivisorLatch,
                         ::testing::Values(LineSetting{6, 0x1B, 19200}, LineSetting{1047, 0x03, 110},
                                           LineSetting{1, 0x07, 115200}, LineSetting{5, 0x03, 23040}));

TEST_F(SimulatedPcTest, UartSendsReceivesAndReportsItsLines) {
  const uint16_t base = dos::com2Base;
  UartDevice &uart = pc.uart(1);

  dos::writePortByte(base, 'h');
  dos::writePortByte(base, 'i');
  EXPECT_EQ(uart.transmitted(), (std::vector<uint8_t>{'h', 'i'}));

  EXPECT_EQ(dos::readPortByte(base + 5), 0x60);  // transmitter empty, no data
  uart.receive(std::vector<uint8_t>{'o', 'k'});
  EXPECT_EQ(dos::readPortByte(base + 5), 0x61);
  EXPECT_EQ(dos::readPortByte(base), 'o');
  EXPECT_EQ(dos::readPortByte(base), 'k');
  EXPECT_EQ(dos::readPortByte(base + 5), 0x60);

  uart.receive('x');
  dos::writePortByte(base + 2, 0x03);  // enable and clear the receive FIFO
  EXPECT_EQ(uart.receivePending(), 0u);

  dos::writePortByte(base + 4, 0x03);  // DTR and RTS
  EXPECT_EQ(uart.modemControl(), 0x03);
  EXPECT_EQ(dos::readPortByte(base + 4), 0x03);

  uart.setModemInputs(UartDevice::clearToSend | UartDevice::dataSetReady);
  // 0x33 is clear to send (0x10) and data set ready (0x20) plus their change bits 0x01 and 0x02.
  EXPECT_EQ(dos::readPortByte(base + 6), 0x33);  // the lines and their change bits
  EXPECT_EQ(dos::readPortByte(base + 6), 0x30);  // change bits clear on reading
}

RealModeRegisters serialCall(uint8_t function, uint8_t data, uint16_t port) {
  RealModeRegisters registers{};
  // The function number travels in AH, the character or setting in AL and the zero-based port
  // number in DX; the results come back in AX.
  registers.eax = uint32_t(function) << 8 | data;
  registers.edx = port;
  EXPECT_TRUE(dos::simulateRealModeInterrupt(0x14, &registers));
  return registers;
}

struct InitCase {
  uint8_t setting;
  uint16_t divisor;
  uint8_t lineControl;
};

class BiosSerialInit : public SimulatedPcParamTest<InitCase> {};

TEST_P(BiosSerialInit, ProgramsTheUartFromTheInitialisationByte) {
  const InitCase &c = GetParam();
  RealModeRegisters result = serialCall(0, c.setting, 1);
  // The top three bits of the setting choose the speed and the low five become line control
  // unchanged. 0x4F has speed code 2, which is 300 baud, so the divisor is 115200 / 300 = 384 and
  // line control is 0x0F.
  EXPECT_EQ(pc.uart(1).divisor(), c.divisor);
  EXPECT_EQ(pc.uart(1).lineControl(), c.lineControl);
  EXPECT_EQ(dos::highByte(result.eax), 0x60);  // line status
  EXPECT_EQ(dos::lowByte(result.eax), 0x00);   // modem status
  // Port accesses made by the BIOS handler itself do not count as the program's.
  EXPECT_TRUE(pc.bus().programTrace().empty());
  EXPECT_EQ(pc.uart(0).divisor(), 12);
}

INSTANTIATE_TEST_SUITE_P(Settings, BiosSerialInit,
                         ::testing::Values(InitCase{0xE3, 12, 0x03},    // 9600 8N1
                                           InitCase{0x1A, 1047, 0x1A},  // 110 7E1
                                           InitCase{0x4F, 384, 0x0F},   // 300 8O2
                                           InitCase{0xBB, 48, 0x1B}));  // 2400 8E1

TEST_F(SimulatedPcTest, BiosSerialSendReceiveAndStatus) {
  UartDevice &uart = pc.uart(0);
  RealModeRegisters sent = serialCall(1, 'A', 0);
  EXPECT_EQ(uart.transmitted(), (std::vector<uint8_t>{'A'}));
  EXPECT_EQ(dos::highByte(sent.eax) & 0x80, 0);

  RealModeRegisters status = serialCall(3, 0, 0);
  EXPECT_EQ(dos::highByte(status.eax) & 0x01, 0);  // nothing to receive

  RealModeRegisters nothing = serialCall(2, 0, 0);
  EXPECT_EQ(dos::highByte(nothing.eax) & 0x80, 0x80);  // timed out

  uart.receive('z');
  uart.setModemInputs(UartDevice::carrierDetect);
  status = serialCall(3, 0, 0);
  EXPECT_EQ(dos::highByte(status.eax), 0x61);
  // Carrier detect (0x80) together with its change bit (0x08).
  EXPECT_EQ(dos::lowByte(status.eax), 0x88);

  RealModeRegisters received = serialCall(2, 0, 0);
  EXPECT_EQ(dos::lowByte(received.eax), 'z');
  // After a successful receive the transmitter bits seen in the status call, 0x60, are not passed
  // on, so zero means no time-out and no error.
  EXPECT_EQ(dos::highByte(received.eax), 0x00);
}

TEST_F(SimulatedPcTest, BiosSerialFindsThePortInTheBiosDataArea) {
  // Entries are 16-bit words, so COM2's base lies two bytes into the table.
  EXPECT_EQ(dos::readConventionalWord(dos::biosSerialPortTable + 2), dos::com2Base);

  // COM1's entry pointed at the second UART: port 0 now reaches it.
  pc.memory().writeWord(dos::biosSerialPortTable, dos::com2Base);
  serialCall(1, 'B', 0);
  EXPECT_TRUE(pc.uart(0).transmitted().empty());
  EXPECT_EQ(pc.uart(1).transmitted(), (std::vector<uint8_t>{'B'}));

  // No UART in the table (COM3), or beyond it: a time-out, and no port is touched.
  pc.bus().clearTrace();
  // Port 4 is the first index past the four-word table, and 0xFFFF shows that a very large index
  // is not used to read beyond it.
  for (uint16_t port : {2, 4, 0xFFFF}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(dos::highByte(serialCall(1, 'C', port).eax), 0x80);
  }
  EXPECT_TRUE(pc.bus().trace().empty());
}

}  // namespace
