#include "core/dos/sleep.h"

#include "core/clock.h"
#include "core/dos/resident.h"

namespace dos {

int sleepMicroseconds(int microseconds) {
  // A resident task may not block the interrupted program: once the resident
  // installer exists, residentInstalled will select its tick-counting sleep
  // here. Until then the flag is never set and the clock's sleep is the only one.

  if (microseconds <= 0) return 0;
  return getClock().sleepMicroseconds(microseconds);
}

}  // namespace dos
