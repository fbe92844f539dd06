#include "core/dos/sleep.h"

#include <unistd.h>

#include "core/dos/resident.h"

namespace dos {

int sleepMicroseconds(int microseconds) {
  // A resident task may not block the interrupted program: once the resident
  // installer exists, residentInstalled will select its tick-counting sleep
  // here. Until then the flag is never set and the library's sleep is the only one.

  // A negative time would become a sleep of over an hour in usleep's unsigned argument.
  if (microseconds <= 0) return 0;
  usleep(static_cast<useconds_t>(microseconds));
  return microseconds;
}

}  // namespace dos
