/*
 * Converts between segment:offset pairs and linear addresses, a segment counting in units of 16
 * bytes.
 */
#include "core/dos/addresses.h"

#include "core/dos/hardware.h"

namespace dos {

uint16_t getCodeSelector() { return currentCodeSelector(); }

unsigned makeLinearAddress(uint16_t segment, uint16_t offset) { return (unsigned(segment) << 4) + offset; }

// For 0x12345, aligned gives 1000:2345 and unaligned gives 1234:0005, both in hexadecimal.
void splitLinearAddress(unsigned linear, int aligned, uint16_t *segment, uint16_t *offset) {
  uint16_t segmentPart, offsetPart;
  if (aligned) {
    segmentPart = (linear >> 4) & 0xF000;
    offsetPart = linear & 0xFFFF;
  } else {
    segmentPart = linear >> 4;
    offsetPart = linear & 0x000F;
  }
  if (segment) *segment = segmentPart;
  if (offset) *offset = offsetPart;
}

}  // namespace dos
