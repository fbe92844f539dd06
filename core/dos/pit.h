#pragma once
// The programmable interval timer as the layer reads it.
#include <cstdint>

namespace dos {

// Every channel counts at this rate.
constexpr uint32_t pitFrequency = 1193180;

constexpr uint16_t pitChannel0Port = 0x40;
constexpr uint16_t pitChannel2Port = 0x42;
constexpr uint16_t pitControlPort = 0x43;
// Read-back command: latch channel 0's count, not its status.
constexpr uint8_t pitLatchChannel0Count = 0xD2;

// Channel 0's current count.
uint16_t readPitCounter();

}  // namespace dos
