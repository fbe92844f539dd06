// The simulated BIOS's INT 14h: initialise, send, receive and status, carried
// out on the UART whose base the BIOS data area gives for the port in DX.
// Sending and receiving do not wait for the modem lines; receiving does not
// wait for data either: with none ready it reports a time-out at once.
#include <array>

#include "tests/support/dos/simulated_pc.h"

namespace dos {
namespace {

constexpr uint8_t timedOut = 0x80;
constexpr uint8_t lineErrors = 0x1E;  // overrun, parity, framing, break

// Divisors for the speed codes 0 to 7 of the initialisation byte: 110 to 9600 baud.
constexpr std::array<uint16_t, 8> speedDivisors = {1047, 768, 384, 192, 96, 48, 24, 12};

class SerialPort {
 public:
  SerialPort(SimulatedPc &pc, uint16_t base) : bus_(pc.bus()), base_(base) {}
  uint8_t in(unsigned reg) { return bus_.in(base_ + reg, PortAccessor::bios); }
  void out(unsigned reg, uint8_t value) { bus_.out(base_ + reg, value, PortAccessor::bios); }

 private:
  PortBus &bus_;
  uint16_t base_;
};

void reportStatus(SerialPort &port, RealModeRegisters &registers) {
  setHighByte(registers.eax, port.in(UartDevice::lineStatusRegister));
  setLowByte(registers.eax, port.in(UartDevice::modemStatusRegister));
}

}  // namespace

void serveBiosSerial(SimulatedPc &pc, RealModeRegisters &registers) {
  uint8_t function = highByte(registers.eax);
  if (function > 3) return;

  unsigned number = lowWord(registers.edx);
  uint16_t base = number < biosSerialPortCount ? pc.memory().readWord(biosSerialPortTable + 2 * number) : 0;
  if (base == 0) {
    // No such port: it behaves as one that never answers.
    setHighByte(registers.eax, timedOut);
    return;
  }

  SerialPort port(pc, base);
  switch (function) {
    case 0: {
      uint8_t setting = lowByte(registers.eax);
      uint16_t divisor = speedDivisors[setting >> 5];
      uint8_t lineControl = setting & 0x1F;
      port.out(UartDevice::lineControlRegister, lineControl | UartDevice::divisorLatchAccess);
      port.out(UartDevice::dataRegister, divisor & 0xFF);
      port.out(UartDevice::interruptEnableRegister, divisor >> 8);
      port.out(UartDevice::lineControlRegister, lineControl);
      reportStatus(port, registers);
      break;
    }
    case 1: {
      uint8_t status = port.in(UartDevice::lineStatusRegister);
      if (!(status & 0x20)) {
        setHighByte(registers.eax, status | timedOut);
        break;
      }
      port.out(UartDevice::dataRegister, lowByte(registers.eax));
      setHighByte(registers.eax, port.in(UartDevice::lineStatusRegister) & ~timedOut);
      break;
    }
    case 2: {
      uint8_t status = port.in(UartDevice::lineStatusRegister);
      if (!(status & UartDevice::dataReady)) {
        setHighByte(registers.eax, (status & lineErrors) | timedOut);
        break;
      }
      setLowByte(registers.eax, port.in(UartDevice::dataRegister));
      setHighByte(registers.eax, status & lineErrors);
      break;
    }
    case 3:
      reportStatus(port, registers);
      break;
  }
}

}  // namespace dos
