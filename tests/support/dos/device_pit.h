#pragma once
// The simulated 8254 interval timer: three counters at ports 0x40 to 0x42 and
// the control port 0x43, with modes 0 to 5, binary and BCD counting, the
// counter-latch command and the read-back command. Time moves only when the
// machine is told to advance it, one clock per 1/1193180 s.
#include <array>
#include <cstdint>

#include "tests/support/dos/port_bus.h"

namespace dos {

class PitDevice : public PortDevice {
 public:
  static constexpr uint16_t basePort = 0x40;
  static constexpr unsigned portCount = 4;
  static constexpr unsigned channelCount = 3;

  PitDevice() { reset(); }

  // Every counter unprogrammed, channels 0 and 1 gated on, channel 2 gated off.
  void reset();

  uint8_t readPort(uint16_t port) override;
  void writePort(uint16_t port, uint8_t value) override;

  void advance(uint64_t clocks);

  // The GATE input; a rising edge triggers modes 1 and 5 and restarts 2 and 3.
  void setGate(unsigned channel, bool level);

  bool output(unsigned channel) const { return channels_[channel].output; }
  // The count as a read of the counter would show it (BCD-coded in BCD mode).
  uint16_t count(unsigned channel) const;
  // The count register as last written; 0 stands for the full range.
  uint16_t initialCount(unsigned channel) const { return channels_[channel].initial; }
  unsigned mode(unsigned channel) const { return channels_[channel].mode; }
  bool counting(unsigned channel) const { return channels_[channel].counting; }

 private:
  struct Channel {
    // As programmed by the last control word; access 0 means never programmed.
    uint8_t access = 0;  // 1 low byte, 2 high byte, 3 low then high
    uint8_t modeBits = 0;
    uint8_t mode = 0;
    bool bcd = false;
    uint16_t initial = 0;
    bool countWritten = false;

    bool writeHighNext = false;
    uint8_t pendingLow = 0;

    // The counting element as a plain number below the modulus (0 is the full range).
    uint32_t value = 0;
    bool loadPending = false;
    bool counting = false;
    bool terminalPassed = false;  // one-shot modes: terminal count already reached
    bool extraHighClock = false;  // square wave with an odd count: the longer high half
    bool output = false;
    bool gate = true;
    bool nullCount = true;

    bool readHighNext = false;
    bool countLatched = false;
    uint16_t latchedCount = 0;
    bool statusLatched = false;
    uint8_t latchedStatus = 0;
  };

  void writeControl(uint8_t value);
  void writeCount(Channel &channel, uint8_t value);
  void countWritten(Channel &channel, uint16_t initial);
  uint8_t readCount(Channel &channel);
  void latchCount(Channel &channel);
  void latchStatus(Channel &channel);

  static uint32_t modulus(const Channel &channel);
  static uint32_t initialValue(const Channel &channel);
  static uint16_t presented(const Channel &channel);
  static bool gatedOff(const Channel &channel);
  static uint64_t quietClocks(const Channel &channel);
  static void load(Channel &channel);
  static void clock(Channel &channel);
  static void advanceChannel(Channel &channel, uint64_t clocks);

  std::array<Channel, channelCount> channels_;
};

}  // namespace dos
