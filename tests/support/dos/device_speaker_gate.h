#pragma once
// Port 0x61 of the simulated PC: bit 0 gates timer channel 2, bit 1 lets its
// output drive the speaker. Reads give back bits 0 to 3 as written and show
// channel 2's output in bit 5. Every time the speaker starts or stops
// sounding is logged with channel 2's count and the monotonic time.
#include <cstdint>
#include <vector>

#include "core/timing.h"

#include "tests/support/dos/device_pit.h"
#include "tests/support/dos/port_bus.h"

namespace dos {

struct SpeakerChange {
  bool sounding;
  uint16_t count;  // channel 2's count register as last written
  TimeStamp time;
};

class SpeakerGateDevice : public PortDevice {
 public:
  static constexpr uint16_t port = 0x61;
  static constexpr uint8_t timerGateBit = 0x01;
  static constexpr uint8_t speakerDataBit = 0x02;
  static constexpr uint8_t timerOutputBit = 0x20;

  explicit SpeakerGateDevice(PitDevice &pit) : pit_(pit) { reset(); }

  void reset();

  uint8_t readPort(uint16_t port) override;
  void writePort(uint16_t port, uint8_t value) override;

  uint8_t value() const { return value_; }
  // Channel 2 is let through to the speaker: both bits are set.
  bool speakerEnabled() const { return (value_ & (timerGateBit | speakerDataBit)) == (timerGateBit | speakerDataBit); }

  const std::vector<SpeakerChange> &speakerLog() const { return log_; }
  void clearSpeakerLog() { log_.clear(); }

 private:
  PitDevice &pit_;
  uint8_t value_ = 0;
  std::vector<SpeakerChange> log_;
};

}  // namespace dos
