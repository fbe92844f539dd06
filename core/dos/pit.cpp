#include "core/dos/pit.h"

#include "core/dos/ports.h"

namespace dos {

uint16_t readPitCounter() {
  writePortByte(pitControlPort, pitLatchChannel0Count);
  // Two separate statements: the low byte must be read first.
  uint8_t low = readPortByte(pitChannel0Port);
  uint8_t high = readPortByte(pitChannel0Port);
  return uint16_t(high << 8 | low);
}

}  // namespace dos
