#pragma once
// A clock for tests: its time moves only when the program sleeps (each sleep
// advances it by exactly the time asked for) or when the test advances it.
#include <cstdint>

#include "core/clock.h"

class ManualClock {
 public:
  // Installed for the life of the object, starting at a fixed time.
  ManualClock();
  ~ManualClock();
  ManualClock(const ManualClock &) = delete;
  ManualClock &operator=(const ManualClock &) = delete;

  void advanceMicroseconds(int64_t microseconds);
  void advanceMilliseconds(int milliseconds) { advanceMicroseconds(int64_t{milliseconds} * 1000); }

  TimeStamp now() const;
  // Microseconds since the clock was installed.
  int64_t elapsedMicroseconds() const;
  int64_t elapsedMilliseconds() const { return elapsedMicroseconds() / 1000; }
  // Microseconds spent in the program's sleeps, and how many sleeps there were.
  int64_t sleptMicroseconds() const;
  unsigned sleepCount() const;

 private:
  ClockScope scope_;
};
