/*
 * Passes bit 0 of each write on to the gate of timer channel 2, and logs an entry only when the
 * speaker's enabled state changes.
 */
#include "tests/support/dos/device_speaker_gate.h"

namespace dos {

void SpeakerGateDevice::reset() {
  writePort(port, 0);
  // The write above may itself log a stop, so clearing comes last.
  log_.clear();
}

uint8_t SpeakerGateDevice::readPort(uint16_t) {
  return uint8_t((value_ & 0x0F) | (pit_.output(2) ? timerOutputBit : 0));
}

void SpeakerGateDevice::writePort(uint16_t, uint8_t value) {
  const bool wasSounding = speakerEnabled();
  value_ = value;
  pit_.setGate(2, value & timerGateBit);

  if (speakerEnabled() != wasSounding) {
    SpeakerChange change = {.sounding = speakerEnabled(), .count = pit_.initialCount(2), .time = {}};
    readMonotonicClock(&change.time);
    log_.push_back(change);
  }
}

}  // namespace dos
