/*
 * Keeps a hand-driven time in file-wide variables, because the clock's plain function pointers
 * carry no object. Constructing a ManualClock installs the clock and sets time and counters back
 * to their start values, so two alive at once would share one time.
 */
#include "tests/support/manual_clock.h"

namespace {

// Far from 0, so a time stamp a little before the start stays positive.
constexpr int64_t startMicroseconds = int64_t{1000} * 1000000;

int64_t currentMicroseconds = startMicroseconds;
int64_t sleptTotal = 0;
unsigned sleeps = 0;

void readManual(TimeStamp *now) {
  now->seconds = static_cast<int32_t>(currentMicroseconds / 1000000);
  // The remainder is in microseconds, hence the factor: 1000250000 gives 1000 seconds and 250000
  // nanoseconds.
  now->nanoseconds = static_cast<int32_t>(currentMicroseconds % 1000000 * 1000);
}

int sleepManual(int microseconds) {
  // Sleeps of zero or less move nothing and are not counted.
  if (microseconds <= 0) return 0;
  currentMicroseconds += microseconds;
  sleptTotal += microseconds;
  sleeps += 1;
  return microseconds;
}

const Clock manualClock = {
    .name = "manual",
    .readMonotonic = readManual,
    .sleepMicroseconds = sleepManual,
};

}  // namespace

ManualClock::ManualClock() : scope_(manualClock) {
  currentMicroseconds = startMicroseconds;
  sleptTotal = 0;
  sleeps = 0;
}

ManualClock::~ManualClock() = default;

void ManualClock::advanceMicroseconds(int64_t microseconds) { currentMicroseconds += microseconds; }

TimeStamp ManualClock::now() const {
  TimeStamp stamp;
  readManual(&stamp);
  return stamp;
}

int64_t ManualClock::elapsedMicroseconds() const { return currentMicroseconds - startMicroseconds; }

int64_t ManualClock::sleptMicroseconds() const { return sleptTotal; }

unsigned ManualClock::sleepCount() const { return sleeps; }
