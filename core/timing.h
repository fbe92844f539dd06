/*
 * Declares the records for stamps, spans and calendar time, and the functions that read, convert,
 * compare and wait on them; the caller provides the storage.
 */
#pragma once
// Time stamps, calendar time, spans and delays.
#include <cstddef>
#include <cstdint>

struct TimeStamp {
  int32_t seconds;
  // 0 to 999999999 once normalised, even for negative times: half a second before zero is {-1,
  // 500000000}.
  int32_t nanoseconds;
};

struct TimeSpan {
  TimeStamp start;
  // Milliseconds, measured from start on the monotonic clock.
  int32_t length;
};

struct CalendarTime {
  uint16_t year;
  // Counts from 0, so January is 0.
  uint8_t month;
  // Also from 0: the first of the month is 0.
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  int32_t nanoseconds;
};

void readClock(TimeStamp *now);
void readMonotonicClock(TimeStamp *now);
void getMonotonicTime(TimeStamp *now);
void composeTime(TimeStamp *stamp, const CalendarTime *calendar);
void decomposeTime(const TimeStamp *stamp, CalendarTime *calendar);
size_t formatSeconds(char *buffer, size_t size, const char *format, int32_t seconds);
void normalizeTimeStamp(TimeStamp *stamp);
void adjustTimeStamp(TimeStamp *stamp, int milliseconds);
int compareTimeStamps(const TimeStamp *first, const TimeStamp *second);
int millisecondsFromTo(const TimeStamp *from, const TimeStamp *to);
int millisecondsTillNextSecond(const TimeStamp *stamp);
int millisecondsTillNextMinute(const TimeStamp *stamp);
int millisecondsSince(const TimeStamp *stamp);
void beginPeriod(TimeSpan *period, int length);
bool periodElapsed(TimeSpan *period, int *elapsed);
void approximateDelay(int milliseconds);
void accurateDelay(const TimeStamp *duration);
