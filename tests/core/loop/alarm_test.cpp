/*
 * Runs alarms through the wait loop and compares names and times of firing to the millisecond on
 * the fixture's clock. A test makes Alarm records, registers them with one shared callback and
 * then waits; the callback notes the firing and may wait again or cancel an alarm, which brings
 * about the nested cases. Alarms run only inside a wait, so nothing is recorded between adding
 * them and waiting.
 */
#include "core/loop/alarm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/loop/request.h"
#include "core/loop/wait.h"
#include "tests/support/wait_fixture.h"

namespace {

class EventLoopAlarm : public WaitFixture {
 public:
  struct Firing {
    std::string name;
    int64_t at;
  };

  // Travels as the callback's data pointer. It leads the static callback back to the fixture and
  // tells it what to do after recording.
  struct Alarm {
    EventLoopAlarm *test;
    std::string name;
    // Null means nothing is left to release, so whoever cancels the alarm must clear this too, or
    // TearDown would free the handle a second time.
    RequestHandle *handle = nullptr;
    int callbackMilliseconds = 0;
    bool cancelInCallback = false;
    Alarm *cancelOther = nullptr;
  };

  static void record(const AlarmNotice *notice) {
    auto *alarm = static_cast<Alarm *>(notice->data);
    EventLoopAlarm *test = alarm->test;
    TimeStamp now = test->clock().now();
    // Must be compared before the nested wait below, which moves the clock on.
    EXPECT_EQ(compareTimeStamps(notice->now, &now), 0);
    // Recorded before waiting, so an outer alarm stands ahead of those that fire during its
    // callback.
    test->firings.push_back({alarm->name, test->elapsedMilliseconds()});
    if (alarm->callbackMilliseconds > 0) waitMilliseconds(alarm->callbackMilliseconds);
    if (alarm->cancelInCallback) {
      cancelHandle(alarm->handle);
      alarm->handle = nullptr;
    }
    if (alarm->cancelOther) {
      cancelHandle(alarm->cancelOther->handle);
      alarm->cancelOther->handle = nullptr;
    }
  }

  // Held through unique_ptr because the loop keeps the record's address, which must stay valid
  // while the vector grows.
  Alarm *make(const std::string &name) {
    alarms.push_back(std::make_unique<Alarm>(Alarm{this, name}));
    return alarms.back().get();
  }

  bool addIn(Alarm *alarm, int milliseconds) { return addAlarmIn(&alarm->handle, milliseconds, record, alarm); }

  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const Firing &firing : firings) result.push_back(firing.name);
    return result;
  }

  // Alarms that have fired once still own a handle, which is freed here before the base fixture is
  // torn down. Tests with a repeating alarm cancel it themselves.
  void TearDown() override {
    for (auto &alarm : alarms) {
      if (alarm->handle) freeHandle(alarm->handle);
    }
    WaitFixture::TearDown();
  }

  std::vector<std::unique_ptr<Alarm>> alarms;
  std::vector<Firing> firings;
};

TEST_F(EventLoopAlarm, EqualDueTimesFireInAddedOrderOnePerPass) {
  TimeStamp due = clock().now();
  // One shared absolute time for three alarms leaves the order of adding as the only thing that
  // can decide between them.
  adjustTimeStamp(&due, 20);
  std::vector<Alarm *> three = {make("first"), make("second"), make("third")};
  for (Alarm *alarm : three) ASSERT_TRUE(addAlarmAt(&alarm->handle, &due, record, alarm));

  struct Probe {
    EventLoopAlarm *test;
  } probe{this};
  auto oneFired = [](void *data) { return static_cast<int>(!static_cast<Probe *>(data)->test->firings.empty()); };
  // The condition is looked at between passes, so the wait ends with one firing although all three
  // alarms are due. The other two follow in the next wait, still at 20.
  EXPECT_EQ(waitUntil(100, oneFired, &probe), 1);
  EXPECT_EQ(names(), std::vector<std::string>{"first"});

  waitMilliseconds(10);
  EXPECT_EQ(names(), (std::vector<std::string>{"first", "second", "third"}));
  for (const Firing &firing : firings) EXPECT_EQ(firing.at, 20);
}

TEST_F(EventLoopAlarm, ZeroAndNegativeDelaysFireInTheNextPass) {
  ASSERT_TRUE(addIn(make("zero"), 0));
  ASSERT_TRUE(addIn(make("negative"), -50));
  waitMilliseconds(1);
  // The negative one is due earlier, so it goes first.
  EXPECT_EQ(names(), (std::vector<std::string>{"negative", "zero"}));
  for (const Firing &firing : firings) EXPECT_EQ(firing.at, 0);
}

TEST_F(EventLoopAlarm, EarliestAlarmShortensTheSleep) {
  // The later alarm is added first, so order of adding cannot produce the expected result.
  ASSERT_TRUE(addIn(make("late"), 70));
  ASSERT_TRUE(addIn(make("early"), 30));
  waitMilliseconds(100);
  ASSERT_EQ(firings.size(), 2u);
  EXPECT_EQ(firings[0].name, "early");
  EXPECT_EQ(firings[0].at, 30);
  EXPECT_EQ(firings[1].name, "late");
  EXPECT_EQ(firings[1].at, 70);
  EXPECT_EQ(elapsedMilliseconds(), 100);
}

TEST_F(EventLoopAlarm, SlowPeriodicAlarmIsNotCaughtUp) {
  Alarm *alarm = make("periodic");
  // The callback outlasts the interval of 100. It runs from 100 to 350, from 350 to 600 and from
  // 600 to 850, which is past the 700 waited for, hence three firings, each starting as soon as
  // the one before returns.
  alarm->callbackMilliseconds = 250;
  ASSERT_TRUE(addIn(alarm, 100));
  ASSERT_TRUE(repeatAlarmEvery(alarm->handle, 100));
  waitMilliseconds(700);
  ASSERT_EQ(firings.size(), 3u);
  EXPECT_EQ(firings[0].at, 100);
  EXPECT_EQ(firings[1].at, 350);
  EXPECT_EQ(firings[2].at, 600);
  cancelHandle(alarm->handle);
  alarm->handle = nullptr;
}

TEST_F(EventLoopAlarm, PeriodicAlarmKeepsItsInterval) {
  Alarm *alarm = make("periodic");
  ASSERT_TRUE(addIn(alarm, 10));
  ASSERT_TRUE(repeatAlarmEvery(alarm->handle, 25));
  // Within 90 milliseconds the alarm is due at 10, 35, 60 and 85; the next would be at 110.
  waitMilliseconds(90);
  ASSERT_EQ(firings.size(), 4u);
  for (size_t index = 0; index < firings.size(); index += 1) EXPECT_EQ(firings[index].at, 10 + 25 * int64_t(index));
  cancelHandle(alarm->handle);
  alarm->handle = nullptr;
  waitMilliseconds(100);
  EXPECT_EQ(firings.size(), 4u);
}

TEST_F(EventLoopAlarm, CancelInsideOwnCallbackEndsAfterIt) {
  Alarm *alarm = make("self");
  alarm->cancelInCallback = true;
  // The callback waits until 40 before it cancels, so several intervals of 10 go by. The alarm
  // must neither fire inside its own wait nor once more afterwards.
  alarm->callbackMilliseconds = 30;
  ASSERT_TRUE(addIn(alarm, 10));
  ASSERT_TRUE(repeatAlarmEvery(alarm->handle, 10));
  waitMilliseconds(200);
  EXPECT_EQ(names(), std::vector<std::string>{"self"});
}

TEST_F(EventLoopAlarm, CancelOfAnotherAlarmRemovesItAtOnce) {
  Alarm *victim = make("victim");
  Alarm *killer = make("killer");
  killer->cancelOther = victim;
  ASSERT_TRUE(addIn(victim, 40));
  ASSERT_TRUE(addIn(killer, 20));
  waitMilliseconds(100);
  EXPECT_EQ(names(), std::vector<std::string>{"killer"});
}

TEST_F(EventLoopAlarm, MovedAlarmIsResorted) {
  Alarm *first = make("first");
  Alarm *second = make("second");
  ASSERT_TRUE(addIn(first, 10));
  ASSERT_TRUE(addIn(second, 20));
  // The moves swap the order: the first goes from 10 to 50, the second from 20 to 5.
  ASSERT_TRUE(moveAlarmIn(first->handle, 50));
  TimeStamp at = clock().now();
  adjustTimeStamp(&at, 5);
  ASSERT_TRUE(moveAlarmTo(second->handle, &at));
  waitMilliseconds(100);
  ASSERT_EQ(firings.size(), 2u);
  EXPECT_EQ(firings[0].name, "second");
  EXPECT_EQ(firings[0].at, 5);
  EXPECT_EQ(firings[1].name, "first");
  EXPECT_EQ(firings[1].at, 50);
}

TEST_F(EventLoopAlarm, NestedWaitSkipsTheRunningAlarmButFiresOthers) {
  Alarm *outer = make("outer");
  outer->callbackMilliseconds = 50;
  ASSERT_TRUE(addIn(outer, 10));
  ASSERT_TRUE(repeatAlarmEvery(outer->handle, 5));
  ASSERT_TRUE(addIn(make("inner"), 30));
  // The outer callback lasts from 10 to 60, and the inner alarm fires at 30 within it. One
  // millisecond beyond 60 gives the overdue outer alarm a pass to fire again.
  waitMilliseconds(61);
  ASSERT_GE(firings.size(), 3u);
  EXPECT_EQ(firings[0].name, "outer");
  EXPECT_EQ(firings[1].name, "inner");
  EXPECT_EQ(firings[1].at, 30);
  EXPECT_EQ(firings[2].name, "outer");
  EXPECT_EQ(firings[2].at, 60);
  cancelHandle(outer->handle);
  outer->handle = nullptr;
}

TEST_F(EventLoopAlarm, AlarmWithoutCallbackStillFires) {
  RequestHandle *handle = nullptr;
  ASSERT_TRUE(addAlarmIn(&handle, 5, nullptr, nullptr));
  waitMilliseconds(10);
  // A fired one-shot alarm can no longer be moved, but its handle remains valid until it is freed.
  EXPECT_FALSE(moveAlarmIn(handle, 5));
  freeHandle(handle);
}

}  // namespace
