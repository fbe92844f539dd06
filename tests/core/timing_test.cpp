/*
 * Checks time stamp arithmetic, periods, delays, clocks and calendar conversion. The arithmetic
 * tests use fixed tables, while the delay and clock tests run in real time and so compare with
 * bounds, not exact values. Calendar tests depend on the process-wide time zone, which a scoped
 * object sets before the first conversion and puts back afterwards.
 */
#include "core/timing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

// Found by argument lookup, so they sit in the namespace of TimeStamp.
static bool operator==(const TimeStamp &a, const TimeStamp &b) {
  return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

static std::ostream &operator<<(std::ostream &stream, const TimeStamp &stamp) {
  return stream << "{" << stamp.seconds << ", " << stamp.nanoseconds << "}";
}

namespace {

// Nanoseconds must end up from 0 to 999999999 whatever the sign of the change. Taking 1500 ms from
// 10 s gives 8 s and 500000000 ns: two seconds back, half a second forward. Starting stamps
// outside the range are put right even when 0 is added.
TEST(TimeStamps, AdjustAddsMillisecondsAndNormalises) {
  struct Case {
    TimeStamp start;
    int milliseconds;
    TimeStamp expected;
  } cases[] = {
      {{10, 999000000}, 1, {11, 0}},         {{10, 0}, -1500, {8, 500000000}},     {{10, 0}, -1, {9, 999000000}},
      {{0, 0}, 61001, {61, 1000000}},        {{5, 1500000000}, 0, {6, 500000000}}, {{5, -1}, 0, {4, 999999999}},
      {{0, 999999999}, 999, {1, 998999999}},
  };
  for (const Case &c : cases) {
    // The adjustment works in place, so a copy keeps the start for the failure message.
    TimeStamp stamp = c.start;
    adjustTimeStamp(&stamp, c.milliseconds);
    EXPECT_EQ(stamp, c.expected) << c.start << " + " << c.milliseconds;
  }
}

// Borrowing 2000000000 ns from second 1 takes exactly two seconds and leaves 0, not a third borrow
// with 1000000000 left over. 999999999 is the largest value that must not carry.
TEST(TimeStamps, NormaliseBorrowsAndCarriesWholeSeconds) {
  struct Case {
    TimeStamp stamp;
    TimeStamp expected;
  } cases[] = {
      {{1, -1}, {0, 999999999}},
      {{1, -2000000000}, {-1, 0}},
      {{1, 2000000000}, {3, 0}},
      {{1, 999999999}, {1, 999999999}},
  };
  for (const Case &c : cases) {
    TimeStamp stamp = c.stamp;
    normalizeTimeStamp(&stamp);
    EXPECT_EQ(stamp, c.expected) << c.stamp;
  }
}

TEST(TimeStamps, DifferencesAndComparisons) {
  struct Case {
    TimeStamp from, to;
    int milliseconds;
    int comparison;
  } cases[] = {
      {{10, 900000000}, {11, 100000000}, 200, -1},
      {{11, 100000000}, {10, 900000000}, -200, 1},
      {{7, 5}, {7, 5}, 0, 0},
      {{7, 0}, {7, 999999}, 0, -1},
      {{7, 999999}, {7, 0}, -1, 1},
      {{0, 0}, {100000, 0}, 100000000, -1},
  };
  // Differences round down, not toward zero: 999999 ns forward is 0 ms, but the same step backward
  // is -1. The comparison still sees the nanoseconds that the forward difference drops.
  for (const Case &c : cases) {
    EXPECT_EQ(millisecondsFromTo(&c.from, &c.to), c.milliseconds) << c.from << " to " << c.to;
    EXPECT_EQ(compareTimeStamps(&c.from, &c.to), c.comparison) << c.from << " vs " << c.to;
  }
}

TEST(TimeStamps, TimeTillTheNextWholeSecondAndMinute) {
  struct Case {
    TimeStamp stamp;
    int second, minute;
  } cases[] = {
      {{125, 500000000}, 500, 54500},
      {{120, 0}, 1000, 60000},
      {{179, 999000000}, 1, 1},
      {{-1, 0}, 1000, 1000},
  };
  // Stamp 125.5 is 5.5 s into its minute, so 54500 ms remain. Exactly on a boundary the answer is
  // a whole second or minute, never 0. Second -1 is the last of the minute before the epoch, so
  // both answers are 1000.
  for (const Case &c : cases) {
    EXPECT_EQ(millisecondsTillNextSecond(&c.stamp), c.second) << c.stamp;
    EXPECT_EQ(millisecondsTillNextMinute(&c.stamp), c.minute) << c.stamp;
  }
}

TEST(Periods, ElapseAfterTheirLength) {
  TimeSpan now;
  beginPeriod(&now, 0);
  int elapsed = -1;
  EXPECT_TRUE(periodElapsed(&now, &elapsed));
  EXPECT_GE(elapsed, 0);

  TimeSpan later;
  beginPeriod(&later, 60000);
  // The elapsed time may be left out by passing null.
  EXPECT_FALSE(periodElapsed(&later, nullptr));

  TimeSpan shortOne;
  beginPeriod(&shortOne, 20);
  // Waits 5 ms longer than the period, so the check does not sit on its very edge.
  approximateDelay(25);
  EXPECT_TRUE(periodElapsed(&shortOne, &elapsed));
  EXPECT_GE(elapsed, 20);
}

TEST(Delays, WaitAtLeastTheirDurationAndNothingWhenNotPositive) {
  TimeStamp start;
  readMonotonicClock(&start);
  // One nanosecond over 20 ms, so a delay that drops the fraction of a millisecond is still
  // accepted by the check.
  TimeStamp duration = {0, 20000001};
  accurateDelay(&duration);
  EXPECT_GE(millisecondsSince(&start), 20);

  readMonotonicClock(&start);
  approximateDelay(0);
  approximateDelay(-100);
  TimeStamp none = {0, 0}, negative = {-1, 0};
  accurateDelay(&none);
  accurateDelay(&negative);
  // The four calls should return at once. The bound leaves some time for scheduling, yet a wait of
  // 100 ms or of one second would exceed it.
  EXPECT_LT(millisecondsSince(&start), 50);
}

TEST(Clocks, TimeOfDayMatchesTheSystemAndTheMonotonicClockNeverGoesBack) {
  TimeStamp now;
  readClock(&now);
  // The two clocks are read one after the other, so a second may begin between them.
  EXPECT_LE(std::abs(now.seconds - static_cast<int32_t>(time(nullptr))), 1);
  EXPECT_GE(now.nanoseconds, 0);
  EXPECT_LE(now.nanoseconds, 999999999);

  TimeStamp first, second;
  readMonotonicClock(&first);
  getMonotonicTime(&second);
  // The stamps come from two different functions and can be ordered only if both read the same
  // clock.
  EXPECT_LE(compareTimeStamps(&first, &second), 0);
}

// Sets TZ for one test and restores it.
class TimeZone {
 public:
  explicit TimeZone(const char *zone) {
    const char *old = getenv("TZ");
    // Remembered apart from the text, because an unset TZ and an empty one are different states to
    // restore.
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (old) saved_ = old;
    setenv("TZ", zone, 1);
    // Makes the C library take up the changed variable. The destructor does the same after
    // restoring it.
    tzset();
  }
  ~TimeZone() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_;
  std::string saved_;
};

TEST(CalendarTime, ConvertsWithZeroBasedDaysAndMonths) {
  TimeZone utc("UTC0");
  // Month 4 and day 0 are 1 May, as the formatted text below shows. The count of 19 leaves out the
  // terminator.
  CalendarTime calendar = {2024, 4, 0, 13, 45, 7, 42000000};
  TimeStamp stamp;
  composeTime(&stamp, &calendar);
  EXPECT_EQ(stamp, (TimeStamp{1714571107, 42000000}));

  char text[32];
  EXPECT_EQ(formatSeconds(text, sizeof(text), "%Y-%m-%d@%H:%M:%S", stamp.seconds), 19u);
  EXPECT_STREQ(text, "2024-05-01@13:45:07");

  CalendarTime epoch;
  TimeStamp zero = {0, 5};
  decomposeTime(&zero, &epoch);
  EXPECT_EQ(epoch.year, 1970);
  EXPECT_EQ(epoch.month, 0);
  EXPECT_EQ(epoch.day, 0);
  EXPECT_EQ(epoch.hour, 0);
  EXPECT_EQ(epoch.nanoseconds, 5);
}

TEST(CalendarTime, ComposeAndDecomposeAreInverseForLocalTimesThatExist) {
  // A zone with summer time, given by rule so that no zone data is needed.
  TimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
  // Day 28 of month 1 is 29 February in a leap year. Day 30 of month 2 at 3:00 is the first moment
  // of summer time, as the hour before it is skipped that night. 19 January 2038 starts a few
  // hours before 32-bit seconds run out.
  const CalendarTime times[] = {
      {2024, 0, 0, 0, 0, 0, 0},  {2024, 1, 28, 23, 59, 59, 999999999}, {2024, 6, 14, 12, 30, 0, 1},
      {2024, 2, 30, 3, 0, 0, 0}, {2023, 11, 30, 23, 59, 59, 500},      {2038, 0, 18, 0, 0, 0, 0},
  };
  for (const CalendarTime &time : times) {
    TimeStamp stamp;
    composeTime(&stamp, &time);
    CalendarTime back;
    decomposeTime(&stamp, &back);
    EXPECT_EQ(back.year, time.year);
    EXPECT_EQ(back.month, time.month);
    EXPECT_EQ(back.day, time.day);
    EXPECT_EQ(back.hour, time.hour);
    EXPECT_EQ(back.minute, time.minute);
    EXPECT_EQ(back.second, time.second);
    EXPECT_EQ(back.nanoseconds, time.nanoseconds);
  }

  // Noon on 1 July is summer time: one hour more than in winter, from UTC.
  CalendarTime summer = {2024, 6, 0, 12, 0, 0, 0};
  TimeStamp stamp;
  composeTime(&stamp, &summer);
  // Noon at two hours ahead of UTC is 10:00 UTC, which is this number of seconds.
  EXPECT_EQ(stamp.seconds, 1719828000);
}

}  // namespace
