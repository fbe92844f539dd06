#include <time.h>
#include <unistd.h>

#include "core/clock.h"

namespace {

// Periods and alarms must not jump when someone sets the time of day.
void readSystemMonotonic(TimeStamp *now) {
  struct timespec time;
  if (clock_gettime(CLOCK_MONOTONIC, &time) == -1) {
    readClock(now);
    return;
  }
  // Seconds are 32 bits wide; they wrap rather than overflow.
  now->seconds = static_cast<int32_t>(time.tv_sec);
  now->nanoseconds = static_cast<int32_t>(time.tv_nsec);
}

int sleepSystemMicroseconds(int microseconds) {
  // A negative time would become a sleep of over an hour in usleep's unsigned argument.
  if (microseconds <= 0) return 0;
  usleep(static_cast<useconds_t>(microseconds));
  return microseconds;
}

}  // namespace

const Clock systemClock = {
    .name = "system",
    .readMonotonic = readSystemMonotonic,
    .sleepMicroseconds = sleepSystemMicroseconds,
};
