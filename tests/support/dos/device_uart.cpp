/*
 * Answers register accesses from plain member state, with no baud timing. Bit 7 of the line
 * control register switches the first two offsets between data and divisor, so one port address
 * reaches different state. The test feeds the receive queue and the modem lines; port reads drain
 * the queue and clear the modem deltas, so reading changes what the next read sees.
 */
#include "tests/support/dos/device_uart.h"

namespace dos {

void UartDevice::reset() {
  divisor_ = baseBaud / 9600;
  lineControl_ = 0x03;
  modemControl_ = 0;
  interruptEnable_ = 0;
  fifoEnabled_ = false;
  scratch_ = 0;
  modemInputs_ = 0;
  modemDeltas_ = 0;
  receiveQueue_.clear();
  transmitted_.clear();
}

uint8_t UartDevice::readPort(uint16_t port) {
  switch (unsigned(port - base_)) {
    case dataRegister:
      if (latchOpen()) return divisor_ & 0xFF;
      // An empty queue reads like a real zero byte; only the data-ready bit of the line status
      // tells them apart.
      if (receiveQueue_.empty()) return 0;
      {
        uint8_t byte = receiveQueue_.front();
        receiveQueue_.pop_front();
        return byte;
      }
    case interruptEnableRegister:
      return latchOpen() ? divisor_ >> 8 : interruptEnable_;
    case interruptIdentRegister:
      return fifoEnabled_ ? 0xC1 : 0x01;  // no interrupt pending
    case lineControlRegister:
      return lineControl_;
    case modemControlRegister:
      return modemControl_;
    case lineStatusRegister:
      return transmitterEmpty | (receiveQueue_.empty() ? 0 : dataReady);
    case modemStatusRegister: {
      uint8_t status = modemInputs_ | modemDeltas_;
      modemDeltas_ = 0;
      return status;
    }
    case scratchRegister:
      return scratch_;
    default:
      return PortBus::floatingValue;
  }
}

void UartDevice::writePort(uint16_t port, uint8_t value) {
  switch (unsigned(port - base_)) {
    case dataRegister:
      if (latchOpen()) {
        // Each half is replaced alone: with a divisor of 0x010C, writing 0x06 here gives 0x0106.
        divisor_ = (divisor_ & 0xFF00) | value;
      } else {
        transmitted_.push_back(value);
      }
      break;
    case interruptEnableRegister:
      if (latchOpen()) {
        divisor_ = uint16_t((divisor_ & 0x00FF) | value << 8);
      } else {
        interruptEnable_ = value & 0x0F;
      }
      break;
    case interruptIdentRegister:
      fifoEnabled_ = value & 0x01;
      if (value & 0x02) receiveQueue_.clear();
      break;
    case lineControlRegister:
      lineControl_ = value;
      break;
    case modemControlRegister:
      modemControl_ = value & 0x1F;
      break;
    case scratchRegister:
      scratch_ = value;
      break;
    default:
      break;  // the status registers are read-only
  }
}

void UartDevice::receive(std::span<const uint8_t> bytes) {
  receiveQueue_.insert(receiveQueue_.end(), bytes.begin(), bytes.end());
}

void UartDevice::setModemInputs(uint8_t lines) {
  lines &= 0xF0;
  // Deltas add up until a status read, so a line that rises and falls between two reads still
  // shows as changed.
  uint8_t changed = lines ^ modemInputs_;
  if (changed & clearToSend) modemDeltas_ |= 0x01;
  if (changed & dataSetReady) modemDeltas_ |= 0x02;
  if ((changed & ringIndicator) && !(lines & ringIndicator)) modemDeltas_ |= 0x04;  // trailing edge only
  if (changed & carrierDetect) modemDeltas_ |= 0x08;
  modemInputs_ = lines;
}

}  // namespace dos
