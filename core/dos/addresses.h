#pragma once
// Real-mode addresses: segment:offset pairs and the linear addresses they name.
#include <cstdint>

namespace dos {

// A real-mode address as DOS returns it.
struct FarPointer {
  uint16_t segment;
  uint16_t offset;

  bool operator==(const FarPointer &) const = default;
};

// The BIOS data area's table of serial port base addresses: one word per port, COM1 first.
constexpr uint32_t biosSerialPortTable = 0x400;
constexpr unsigned biosSerialPortCount = 4;

// The extender's transfer buffer: the conventional memory through which texts
// go to and come from real-mode calls.
constexpr uint16_t transferBufferSegment = 0x9F00;
constexpr unsigned transferBufferSize = 0x1000;

uint16_t getCodeSelector();

unsigned makeLinearAddress(uint16_t segment, uint16_t offset);

// Aligned: the segment is a multiple of 0x1000 and the offset takes the low
// 16 bits; otherwise the offset is the low nibble. Either output may be null.
void splitLinearAddress(unsigned linear, int aligned, uint16_t *segment, uint16_t *offset);

}  // namespace dos
