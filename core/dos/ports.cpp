/*
 * Forwards port reads and writes to the machine primitives; access requests succeed without
 * looking at their arguments.
 */
#include "core/dos/ports.h"

#include "core/dos/hardware.h"

namespace dos {

bool grantPortAccess(int logLevel, int basePort, int count) { return true; }

bool releasePortAccess(int basePort, int count) { return true; }

uint8_t readPortByte(uint16_t port) { return portIn(port); }

void writePortByte(uint16_t port, uint8_t value) { portOut(port, value); }

}  // namespace dos
