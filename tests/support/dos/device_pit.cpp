/*
 * Simulates three independent counters that move only when advance() is called. A control word
 * resets a counter, the count bytes then fill its register and, depending on the mode, request a
 * load, and the next clock performs that load. clock() carries out one pulse with all its effects,
 * while quietClocks() tells how many pulses can be skipped with a single subtraction. Gate changes
 * and port accesses act between advances, so the order of calls decides what a program sees.
 */
#include "tests/support/dos/device_pit.h"

#include <algorithm>
#include <limits>

namespace dos {
namespace {

// 0x1234 gives 1234. Digits above 9 are not rejected: 0x00FF gives 15 * 10 + 15 = 165.
uint32_t fromBcd(uint16_t raw) {
  return ((raw >> 12) & 0xF) * 1000 + ((raw >> 8) & 0xF) * 100 + ((raw >> 4) & 0xF) * 10 + (raw & 0xF);
}

uint16_t toBcd(uint32_t value) {
  return uint16_t((value / 1000 % 10) << 12 | (value / 100 % 10) << 8 | (value / 10 % 10) << 4 | (value % 10));
}

constexpr uint64_t unlimited = std::numeric_limits<uint64_t>::max();

}  // namespace

void PitDevice::reset() {
  channels_ = {};
  channels_[2].gate = false;
}

uint32_t PitDevice::modulus(const Channel &channel) { return channel.bcd ? 10000 : 0x10000; }

uint32_t PitDevice::initialValue(const Channel &channel) {
  // The remainder keeps counts with digits above 9 below the modulus: 0xFFFF decodes to 16665 and
  // becomes 6665.
  return channel.bcd ? fromBcd(channel.initial) % 10000 : channel.initial;
}

uint16_t PitDevice::presented(const Channel &channel) {
  return channel.bcd ? toBcd(channel.value) : uint16_t(channel.value);
}

uint16_t PitDevice::count(unsigned channel) const { return presented(channels_[channel]); }

bool PitDevice::gatedOff(const Channel &channel) {
  // Modes 1 and 5 use the gate only as a trigger.
  return !channel.gate && channel.mode != 1 && channel.mode != 5;
}

uint8_t PitDevice::readPort(uint16_t port) {
  unsigned index = port - basePort;
  if (index >= channelCount) return PortBus::floatingValue;  // the control port cannot be read
  return readCount(channels_[index]);
}

void PitDevice::writePort(uint16_t port, uint8_t value) {
  unsigned index = port - basePort;
  if (index == 3) {
    writeControl(value);
  } else if (index < channelCount) {
    writeCount(channels_[index], value);
  }
}

void PitDevice::writeControl(uint8_t value) {
  unsigned select = value >> 6;
  if (select == 3) {
    // Read-back: bit 5 clear latches the count, bit 4 clear the status, of
    // each counter whose bit (1 to 3) is set. A latch already held stays.
    for (unsigned index = 0; index < channelCount; index += 1) {
      // Counter 0 is bit 1 and counter 2 is bit 3, so 0xC2 latches both the status and the count
      // of counter 0.
      if (!(value & (2u << index))) continue;
      if (!(value & 0x10)) latchStatus(channels_[index]);
      if (!(value & 0x20)) latchCount(channels_[index]);
    }
    return;
  }

  Channel &channel = channels_[select];
  uint8_t access = (value >> 4) & 3;
  if (access == 0) {
    latchCount(channel);
    return;
  }

  bool gate = channel.gate;
  // A control word wipes the latches, the byte phases and a running count, but the gate is an
  // input line and keeps its level.
  channel = {};
  channel.gate = gate;
  channel.access = access;
  channel.modeBits = (value >> 1) & 7;
  // Modes 6 and 7 are aliases of 2 and 3; modeBits keeps the bits as written for the status byte.
  channel.mode = channel.modeBits > 5 ? channel.modeBits - 4 : channel.modeBits;
  channel.bcd = value & 1;
  channel.output = channel.mode != 0;
}

void PitDevice::writeCount(Channel &channel, uint8_t value) {
  switch (channel.access) {
    case 1:
      countWritten(channel, value);
      break;
    case 2:
      // The byte that is not written counts as zero: 0x12 gives 0x1200.
      countWritten(channel, uint16_t(value << 8));
      break;
    case 3:
      if (!channel.writeHighNext) {
        channel.pendingLow = value;
        channel.writeHighNext = true;
        // In mode 0 the first byte of a new count stops the old one.
        if (channel.mode == 0) channel.counting = false;
      } else {
        channel.writeHighNext = false;
        countWritten(channel, uint16_t(value << 8 | channel.pendingLow));
      }
      break;
    default:
      break;  // an unprogrammed counter ignores count bytes
  }
}

void PitDevice::countWritten(Channel &channel, uint16_t initial) {
  channel.initial = initial;
  channel.countWritten = true;
  // Stays set until the count reaches the counting element, so a status read can tell whether the
  // new count is in use yet.
  channel.nullCount = true;
  switch (channel.mode) {
    case 0:
      channel.output = false;
      channel.loadPending = true;
      break;
    case 4:
      channel.loadPending = true;
      break;
    case 2:
    case 3:
      // While running, a new count takes effect at the next reload.
      if (!channel.counting) channel.loadPending = true;
      break;
    default:
      break;  // modes 1 and 5 wait for a gate trigger
  }
}

void PitDevice::latchCount(Channel &channel) {
  if (channel.countLatched) return;
  channel.countLatched = true;
  channel.latchedCount = presented(channel);
}

void PitDevice::latchStatus(Channel &channel) {
  if (channel.statusLatched) return;
  channel.statusLatched = true;
  // A binary counter in mode 3 with low-then-high access, its output high and its count loaded
  // gives 0x80 + 0x30 + 0x06 = 0xB6.
  channel.latchedStatus = uint8_t((channel.output ? 0x80 : 0) | (channel.nullCount ? 0x40 : 0) | channel.access << 4 |
                                  channel.modeBits << 1 | (channel.bcd ? 1 : 0));
}

uint8_t PitDevice::readCount(Channel &channel) {
  // A latched status goes out before any count and leaves the low/high phase alone, so after a
  // read-back of both the status comes first.
  if (channel.statusLatched) {
    channel.statusLatched = false;
    return channel.latchedStatus;
  }
  // Without a latch each byte comes from the count at the moment of its own read, so a two-byte
  // read can mix two counts if time advances in between.
  uint16_t count = channel.countLatched ? channel.latchedCount : presented(channel);
  uint8_t byte;
  switch (channel.access) {
    case 2:
      byte = count >> 8;
      channel.countLatched = false;
      break;
    case 3:
      if (!channel.readHighNext) {
        channel.readHighNext = true;
        return count & 0xFF;  // the latch, if any, holds for the high byte
      }
      channel.readHighNext = false;
      byte = count >> 8;
      channel.countLatched = false;
      break;
    default:
      byte = count & 0xFF;
      channel.countLatched = false;
      break;
  }
  return byte;
}

void PitDevice::setGate(unsigned channelNumber, bool level) {
  Channel &channel = channels_[channelNumber];
  bool rising = level && !channel.gate;
  channel.gate = level;
  // Without a count there is nothing to load, so only the level is remembered.
  if (!channel.countWritten) return;
  switch (channel.mode) {
    case 1:
    case 5:
      if (rising) channel.loadPending = true;
      break;
    case 2:
    case 3:
      // The output goes high at once, without waiting for a clock; the rising edge later restarts
      // the period from the initial count.
      if (!level) channel.output = true;
      if (rising) channel.loadPending = true;
      break;
    default:
      break;
  }
}

void PitDevice::load(Channel &channel) {
  channel.loadPending = false;
  channel.counting = true;
  channel.terminalPassed = false;
  channel.extraHighClock = false;
  channel.nullCount = false;
  channel.value = initialValue(channel);
  switch (channel.mode) {
    case 1:
      channel.output = false;
      break;
    case 3:
      channel.value &= ~1u;  // an odd count runs as the even count below it
      channel.output = true;
      break;
    case 2:
    case 4:
    case 5:
      channel.output = true;
      break;
    default:
      break;
  }
}

// One CLK pulse.
void PitDevice::clock(Channel &channel) {
  // The load uses up a whole clock, even with the gate off: a mode 0 count of 5 raises the output
  // on the sixth clock.
  if (channel.loadPending) {
    load(channel);
    return;
  }
  if (!channel.counting || gatedOff(channel)) return;

  uint32_t range = modulus(channel);
  switch (channel.mode) {
    case 0:
    case 1:
      // Adding the modulus first lets 0 wrap to 0xFFFF, or 9999 in BCD. The count runs on past
      // zero, and terminalPassed keeps later passes from acting again.
      channel.value = (channel.value + range - 1) % range;
      if (channel.value == 0 && !channel.terminalPassed) {
        channel.output = true;
        channel.terminalPassed = true;
      }
      break;
    case 4:
    case 5:
      channel.output = true;  // the strobe lasts one clock
      channel.value = (channel.value + range - 1) % range;
      if (channel.value == 0 && !channel.terminalPassed) {
        channel.output = false;
        channel.terminalPassed = true;
      }
      break;
    case 2:
      // A count of 3 runs 3, 2, 1, 3: the output falls on reaching 1 and rises with the reload, so
      // the period equals the count.
      if (channel.value == 1) {
        channel.value = initialValue(channel);
        channel.nullCount = false;
        channel.output = true;
      } else {
        channel.value = (channel.value + range - 1) % range;
        if (channel.value == 1) channel.output = false;
      }
      break;
    case 3:
      // A count of 5 runs as 4: two clocks reach 0, this extra one ends the high half, and the low
      // half takes two, giving 3 high and 2 low.
      if (channel.extraHighClock) {
        channel.extraHighClock = false;
        channel.output = false;
        channel.value = initialValue(channel) & ~1u;
        channel.nullCount = false;
        break;
      }
      channel.value = (channel.value + range - 2) % range;
      if (channel.value == 0) {
        if (channel.output && (initialValue(channel) & 1)) {
          channel.extraHighClock = true;
        } else {
          channel.output = !channel.output;
          channel.value = initialValue(channel) & ~1u;
          channel.nullCount = false;
        }
      }
      break;
    default:
      break;
  }
}

// How many of the coming clocks only move the count, without any change of
// output, reload or terminal state.
uint64_t PitDevice::quietClocks(const Channel &channel) {
  uint32_t range = modulus(channel);
  // A value of 0 has the full range ahead of it before it reaches zero again.
  uint64_t toZero = channel.value == 0 ? range : channel.value;
  switch (channel.mode) {
    case 0:
    case 1:
      // Stops one short of zero so that clock() makes the step that changes the output: from 5,
      // four clocks are quiet.
      return channel.terminalPassed ? unlimited : toZero - 1;
    case 4:
    case 5:
      // A strobe in progress ends at the very next clock, which must not be skipped.
      if (!channel.output) return 0;
      return channel.terminalPassed ? unlimited : toZero - 1;
    case 2:
      // The output falls on reaching 1, so the skip stops at 2: from 10, eight clocks are quiet.
      return channel.value == 1 ? 0 : toZero - 2;
    case 3:
      // Each clock takes off 2, so from 10 four clocks are quiet and the fifth reaches 0.
      return channel.extraHighClock ? 0 : toZero / 2 - 1;
    default:
      return 0;
  }
}

void PitDevice::advanceChannel(Channel &channel, uint64_t clocks) {
  while (clocks > 0) {
    if (!channel.loadPending && (!channel.counting || gatedOff(channel))) return;  // nothing moves
    uint64_t quiet = channel.loadPending ? 0 : std::min(quietClocks(channel), clocks);
    // Single clocks always take the full step, so a run of them checks the skipping.
    if (quiet <= 1) {
      clock(channel);
      clocks -= 1;
      continue;
    }
    uint32_t range = modulus(channel);
    uint64_t step = channel.mode == 3 ? 2 : 1;
    // After the terminal count a skip can span many wraps, so only the remainder matters: 65537
    // binary clocks move the count by 1.
    uint32_t decrement = uint32_t(quiet % range * step % range);
    channel.value = (channel.value + range - decrement) % range;
    clocks -= quiet;
  }
}

void PitDevice::advance(uint64_t clocks) {
  // No counter feeds another, so running each through the whole span in turn equals stepping them
  // together.
  for (Channel &channel : channels_) advanceChannel(channel, clocks);
}

}  // namespace dos
