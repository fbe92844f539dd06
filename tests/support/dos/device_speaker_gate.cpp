#include "tests/support/dos/device_speaker_gate.h"

namespace dos {

void SpeakerGateDevice::reset() { writePort(port, 0); }

uint8_t SpeakerGateDevice::readPort(uint16_t) {
  return uint8_t((value_ & 0x0F) | (pit_.output(2) ? timerOutputBit : 0));
}

void SpeakerGateDevice::writePort(uint16_t, uint8_t value) {
  value_ = value;
  pit_.setGate(2, value & timerGateBit);
}

}  // namespace dos
