#pragma once
// A simulated 16550-style UART at a base port: the divisor latch, the line
// and modem control registers, the line and modem status registers, a log of
// the bytes transmitted and a receive queue that the test fills. A byte
// written to the transmitter is sent at once, so the transmitter is always empty.
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "tests/support/dos/port_bus.h"

namespace dos {

class UartDevice : public PortDevice {
 public:
  static constexpr unsigned portCount = 8;
  // The divisor divides this into the baud rate.
  static constexpr unsigned baseBaud = 115200;

  // Register offsets from the base port.
  static constexpr unsigned dataRegister = 0;             // receive/transmit; divisor low byte with the latch open
  static constexpr unsigned interruptEnableRegister = 1;  // divisor high byte with the latch open
  static constexpr unsigned interruptIdentRegister = 2;   // FIFO control when written
  static constexpr unsigned lineControlRegister = 3;
  static constexpr unsigned modemControlRegister = 4;
  static constexpr unsigned lineStatusRegister = 5;
  static constexpr unsigned modemStatusRegister = 6;
  static constexpr unsigned scratchRegister = 7;

  static constexpr uint8_t divisorLatchAccess = 0x80;
  static constexpr uint8_t dataReady = 0x01;
  static constexpr uint8_t transmitterEmpty = 0x60;  // holding register and shift register

  static constexpr uint8_t clearToSend = 0x10;
  static constexpr uint8_t dataSetReady = 0x20;
  static constexpr uint8_t ringIndicator = 0x40;
  static constexpr uint8_t carrierDetect = 0x80;

  explicit UartDevice(uint16_t base) : base_(base) { reset(); }

  // 9600 baud 8N1, as a BIOS leaves its ports; queues and logs empty; all lines low.
  void reset();

  uint8_t readPort(uint16_t port) override;
  void writePort(uint16_t port, uint8_t value) override;

  uint16_t base() const { return base_; }
  uint16_t divisor() const { return divisor_; }
  // 0 when the divisor is 0.
  unsigned baud() const { return divisor_ ? baseBaud / divisor_ : 0; }
  uint8_t lineControl() const { return lineControl_; }
  uint8_t modemControl() const { return modemControl_; }

  void receive(std::span<const uint8_t> bytes);
  void receive(uint8_t byte) { receive(std::span<const uint8_t>(&byte, 1)); }
  size_t receivePending() const { return receiveQueue_.size(); }

  const std::vector<uint8_t> &transmitted() const { return transmitted_; }
  void clearTransmitted() { transmitted_.clear(); }

  // The high four bits of the modem status register (CTS, DSR, RI, DCD);
  // changes set the delta bits that the next status read reports and clears.
  void setModemInputs(uint8_t lines);

 private:
  bool latchOpen() const { return lineControl_ & divisorLatchAccess; }

  uint16_t base_;
  uint16_t divisor_ = 0;
  uint8_t lineControl_ = 0;
  uint8_t modemControl_ = 0;
  uint8_t interruptEnable_ = 0;
  bool fifoEnabled_ = false;
  uint8_t scratch_ = 0;
  uint8_t modemInputs_ = 0;
  uint8_t modemDeltas_ = 0;
  std::deque<uint8_t> receiveQueue_;
  std::vector<uint8_t> transmitted_;
};

}  // namespace dos
