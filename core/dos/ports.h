#pragma once
// Direct I/O port access, for the drivers and back ends that program PC hardware.
#include <cstdint>

namespace dos {

// Every port is open to the program on this platform: both always give true.
bool grantPortAccess(int logLevel, int basePort, int count);
bool releasePortAccess(int basePort, int count);

uint8_t readPortByte(uint16_t port);
void writePortByte(uint16_t port, uint8_t value);

}  // namespace dos
