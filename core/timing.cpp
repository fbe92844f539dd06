/*
 * Reads the wall and monotonic clocks into stamps of seconds and nanoseconds, does arithmetic on
 * them, converts them to and from local calendar time, and sleeps. Intervals run on the monotonic
 * clock: beginPeriod stores a start and periodElapsed measures from it through millisecondsSince.
 * Differences in milliseconds all come from millisecondsFromTo. Nothing is kept here between
 * calls, so a running period lives wholly in the caller's TimeSpan.
 */
#include "core/timing.h"

#include <sys/select.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "core/clock.h"
#include "core/log.h"
#include "core/platform.h"

namespace {

constexpr int32_t nanosecondsPerSecond = 1000000000;
constexpr int32_t nanosecondsPerMillisecond = 1000000;

// Seconds are 32 bits wide; sums wrap rather than overflow.
int32_t wrapSeconds(int64_t seconds) { return static_cast<int32_t>(seconds); }

// Rounds toward minus infinity, where C++ division rounds toward zero: -30 by 60 gives quotient 0
// and remainder -30, the signs differ, so the result is -1.
int64_t floorDivide(int64_t dividend, int64_t divisor) {
  int64_t quotient = dividend / divisor;
  if ((dividend % divisor != 0) && ((dividend < 0) != (divisor < 0))) quotient -= 1;
  return quotient;
}

bool toLocalTime(int32_t seconds, struct tm *local) {
  time_t time = seconds;
  return localtime_r(&time, local) != nullptr;
}

}  // namespace

void readClock(TimeStamp *now) {
  struct timeval time;
  gettimeofday(&time, nullptr);
  now->seconds = wrapSeconds(time.tv_sec);
  now->nanoseconds = static_cast<int32_t>(time.tv_usec * 1000);
}

void readMonotonicClock(TimeStamp *now) { getClock().readMonotonic(now); }

void getMonotonicTime(TimeStamp *now) { readMonotonicClock(now); }

void composeTime(TimeStamp *stamp, const CalendarTime *calendar) {
  struct tm local = {};
  local.tm_year = calendar->year - 1900;
  local.tm_mon = calendar->month;
  // CalendarTime counts both month and day from 0, but mktime wants the day from 1.
  local.tm_mday = calendar->day + 1;
  local.tm_hour = calendar->hour;
  local.tm_min = calendar->minute;
  local.tm_sec = calendar->second;
  // A negative value lets mktime work out whether daylight saving applies; 0 would read summer
  // times as standard time.
  local.tm_isdst = -1;
  stamp->seconds = wrapSeconds(mktime(&local));
  stamp->nanoseconds = calendar->nanoseconds;
}

void decomposeTime(const TimeStamp *stamp, CalendarTime *calendar) {
  struct tm local = {};
  toLocalTime(stamp->seconds, &local);
  calendar->year = static_cast<uint16_t>(local.tm_year + 1900);
  calendar->month = static_cast<uint8_t>(local.tm_mon);
  calendar->day = static_cast<uint8_t>(local.tm_mday - 1);
  calendar->hour = static_cast<uint8_t>(local.tm_hour);
  calendar->minute = static_cast<uint8_t>(local.tm_min);
  calendar->second = static_cast<uint8_t>(local.tm_sec);
  calendar->nanoseconds = stamp->nanoseconds;
}

size_t formatSeconds(char *buffer, size_t size, const char *format, int32_t seconds) {
  struct tm local;
  if (!toLocalTime(seconds, &local)) {
    if (size > 0) buffer[0] = 0;
    return 0;
  }
  return strftime(buffer, size, format, &local);
}

// Borrows or carries whole seconds until the nanoseconds lie in 0 to 999999999: {5, -1} becomes
// {4, 999999999}.
void normalizeTimeStamp(TimeStamp *stamp) {
  int64_t seconds = stamp->seconds;
  int32_t nanoseconds = stamp->nanoseconds;
  while (nanoseconds < 0) {
    nanoseconds += nanosecondsPerSecond;
    seconds -= 1;
  }
  while (nanoseconds >= nanosecondsPerSecond) {
    nanoseconds -= nanosecondsPerSecond;
    seconds += 1;
  }
  stamp->seconds = wrapSeconds(seconds);
  stamp->nanoseconds = nanoseconds;
}

void adjustTimeStamp(TimeStamp *stamp, int milliseconds) {
  // -1500 ms splits into {-1, -500000000} and normalises to {-2, 500000000}; added to {10,
  // 700000000} it gives {8, 1200000000}, then {9, 200000000}.
  TimeStamp amount = {milliseconds / 1000, (milliseconds % 1000) * nanosecondsPerMillisecond};
  normalizeTimeStamp(&amount);
  normalizeTimeStamp(stamp);
  // Both parts are normalised, so the nanosecond sum stays below two seconds.
  stamp->seconds = wrapSeconds(static_cast<int64_t>(stamp->seconds) + amount.seconds);
  stamp->nanoseconds += amount.nanoseconds;
  normalizeTimeStamp(stamp);
}

// Both stamps must be normalised, since the nanoseconds count only when the seconds are equal.
int compareTimeStamps(const TimeStamp *first, const TimeStamp *second) {
  if (first->seconds != second->seconds) return first->seconds < second->seconds ? -1 : 1;
  if (first->nanoseconds != second->nanoseconds) return first->nanoseconds < second->nanoseconds ? -1 : 1;
  return 0;
}

int millisecondsFromTo(const TimeStamp *from, const TimeStamp *to) {
  int64_t seconds = static_cast<int64_t>(to->seconds) - from->seconds;
  int64_t nanoseconds = static_cast<int64_t>(to->nanoseconds) - from->nanoseconds;
  // From {1, 900000000} to {3, 100000000} the parts differ by 2 and -800000000; the borrow makes
  // them 1 and 200000000, so 1200 ms.
  seconds += floorDivide(nanoseconds, nanosecondsPerSecond);
  nanoseconds -= floorDivide(nanoseconds, nanosecondsPerSecond) * nanosecondsPerSecond;
  return static_cast<int>(seconds * 1000 + nanoseconds / nanosecondsPerMillisecond);
}

int millisecondsTillNextSecond(const TimeStamp *stamp) {
  // A stamp exactly on a second gives 1000, not 0.
  TimeStamp next = {wrapSeconds(static_cast<int64_t>(stamp->seconds) + 1), 0};
  return millisecondsFromTo(stamp, &next);
}

int millisecondsTillNextMinute(const TimeStamp *stamp) {
  // Flooring keeps stamps before 1970 right: -30 leads to 0, where plain division would lead to
  // 60.
  TimeStamp next = {wrapSeconds((floorDivide(stamp->seconds, 60) + 1) * 60), 0};
  return millisecondsFromTo(stamp, &next);
}

// The stamp must come from the monotonic clock, not from readClock, or the difference means
// nothing.
int millisecondsSince(const TimeStamp *stamp) {
  TimeStamp now;
  readMonotonicClock(&now);
  return millisecondsFromTo(stamp, &now);
}

void beginPeriod(TimeSpan *period, int length) {
  readMonotonicClock(&period->start);
  period->length = length;
}

// Leaves the start alone, so one period can be polled repeatedly; elapsed may be null.
bool periodElapsed(TimeSpan *period, int *elapsed) {
  int milliseconds = millisecondsSince(&period->start);
  if (elapsed) *elapsed = milliseconds;
  return milliseconds >= period->length;
}

void approximateDelay(int milliseconds) {
  // Whole seconds at most per sleep, so the microsecond count stays in range.
  while (milliseconds > 0) {
    int step = milliseconds < 1000 ? milliseconds : 1000;
    sleepMicroseconds(step * 1000);
    milliseconds -= step;
  }
}

void accurateDelay(const TimeStamp *duration) {
  TimeStamp length = *duration;
  normalizeTimeStamp(&length);
  if (length.seconds < 0 || (length.seconds == 0 && length.nanoseconds == 0)) return;

  struct timeval timeout;
  timeout.tv_sec = length.seconds;
  // Rounds up, so 1 ns still waits a microsecond. 999999999 ns becomes 1000000, which is carried
  // below because tv_usec must stay under a million.
  timeout.tv_usec = (length.nanoseconds + 999) / 1000;
  if (timeout.tv_usec >= 1000000) {
    timeout.tv_sec += 1;
    timeout.tv_usec -= 1000000;
  }

  // Without descriptors select only sleeps; a signal ends the wait early and the rest is not
  // slept.
  if (select(0, nullptr, nullptr, nullptr, &timeout) == -1 && errno != EINTR) logErrnoFailure("select");
}
