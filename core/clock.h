#pragma once
// The one clock behind the monotonic time and every sleep. The system clock is
// installed by default; a test may install another (a manual clock whose
// sleeps advance its time) for a scope, so that waits run exactly and at once.
#include "core/installed_record.h"
#include "core/timing.h"

struct Clock {
  const char *name;
  void (*readMonotonic)(TimeStamp *now);
  // Returns the microseconds slept; nothing for 0 or less.
  int (*sleepMicroseconds)(int microseconds);
};

extern const Clock systemClock;

extern InstalledRecord<Clock> installedClock;
inline const Clock &getClock() { return installedClock.get(); }

// Installs another record for the life of the scope.
using ClockScope = InstalledRecordScope<Clock, installedClock>;
