/*
 * Words are little-endian and built from the byte accessors, so one at 0xFFFFF takes its high byte
 * from address 0.
 */
#include "tests/support/dos/simulated_memory.h"

#include <algorithm>

namespace dos {

void ConventionalMemory::clear() { std::fill(bytes_.begin(), bytes_.end(), 0); }

uint16_t ConventionalMemory::readWord(uint32_t linear) const {
  return uint16_t(readByte(linear) | readByte(linear + 1) << 8);
}

void ConventionalMemory::writeWord(uint32_t linear, uint16_t value) {
  writeByte(linear, value & 0xFF);
  writeByte(linear + 1, value >> 8);
}

}  // namespace dos
