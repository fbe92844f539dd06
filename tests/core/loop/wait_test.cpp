/*
 * Checks how waits, alarms, tasks and request handles work together on a clock that advances as
 * the loop sleeps, so elapsed times can be compared exactly. Callbacks get a pointer to a local
 * flag or log and run when a wait makes a pass; the tests then look at the order or time in which
 * that happened. The handle tests cover what a handle may still do once its request, or the thread
 * data behind it, is gone. The last test drives the clock functions without a loop.
 */
#include "core/loop/wait.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dos/sleep.h"
#include "core/loop/alarm.h"
#include "core/loop/request.h"
#include "core/loop/task.h"
#include "core/loop/thread_data.h"
#include "core/platform.h"
#include "core/timing.h"
#include "tests/support/captured_stream.h"
#include "tests/support/wait_fixture.h"

namespace {

using EventLoopWait = WaitFixture;

int alwaysTrue(void *) { return 1; }
int flagSet(void *data) { return *static_cast<bool *>(data); }

void setFlag(const AlarmNotice *notice) { *static_cast<bool *>(notice->data) = true; }

TEST_F(EventLoopWait, ZeroMillisecondsRunsNoPass) {
  bool fired = false;
  // The alarm is due at once, yet a wait of zero returns before it would look for due alarms.
  ASSERT_TRUE(addAlarmIn(nullptr, 0, setFlag, &fired));
  EXPECT_EQ(waitMilliseconds(0), 0);
  EXPECT_FALSE(fired);
  EXPECT_EQ(clock().sleepCount(), 0u);
}

// The condition is tested before the first pass, so neither form of wait sleeps.
TEST_F(EventLoopWait, TestThatHoldsReturnsAtOnce) {
  EXPECT_EQ(waitUntil(500, alwaysTrue, nullptr), 1);
  EXPECT_EQ(waitUntilTrue(alwaysTrue, nullptr), 1);
  EXPECT_EQ(elapsedMilliseconds(), 0);
}

TEST_F(EventLoopWait, IdlePassSleepsTheWholeTimeout) {
  EXPECT_EQ(waitMilliseconds(120), 0);
  EXPECT_EQ(elapsedMilliseconds(), 120);

  bool never = false;
  // A result of 0 reports the timeout. The clock runs on from the wait above: 120 + 75 = 195.
  EXPECT_EQ(waitUntil(75, flagSet, &never), 0);
  EXPECT_EQ(elapsedMilliseconds(), 195);
}

TEST_F(EventLoopWait, TestMadeTrueByAnAlarmEndsTheWait) {
  bool fired = false;
  ASSERT_TRUE(addAlarmIn(nullptr, 40, setFlag, &fired));
  EXPECT_EQ(waitUntil(1000, flagSet, &fired), 1);
  EXPECT_EQ(elapsedMilliseconds(), 40);

  fired = false;
  ASSERT_TRUE(addAlarmIn(nullptr, 3000000, setFlag, &fired));
  // This wait has no limit of its own and ends through the alarm: 40 + 3000000 = 3000040.
  EXPECT_EQ(waitUntilTrue(flagSet, &fired), 1);
  EXPECT_EQ(elapsedMilliseconds(), 3000040);
}

struct TaskLog {
  std::vector<std::string> entries;
};

void recordTask(void *data) { static_cast<TaskLog *>(data)->entries.push_back("task"); }

// Runs as an alarm callback, so the wait inside it is nested in the pass that called it.
void addTaskAndWait(const AlarmNotice *notice) {
  auto *log = static_cast<TaskLog *>(notice->data);
  ASSERT_TRUE(addTask(nullptr, recordTask, log));
  log->entries.push_back("nested wait begins");
  waitMilliseconds(30);
  log->entries.push_back("nested wait ends");
}

TEST_F(EventLoopWait, TasksRunOnlyInTheOutermostPass) {
  TaskLog log;
  ASSERT_TRUE(addTask(nullptr, recordTask, &log));
  waitMilliseconds(1);
  ASSERT_EQ(log.entries, std::vector<std::string>{"task"});

  log.entries.clear();
  // The task is queued before the nested 30 ms wait, but is held back until the alarm callback has
  // returned to the outer pass.
  ASSERT_TRUE(addAlarmIn(nullptr, 10, addTaskAndWait, &log));
  waitMilliseconds(100);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"nested wait begins", "nested wait ends", "task"}));
}

TEST_F(EventLoopWait, TasksRunOldestFirstOnePerPass) {
  std::vector<int> order;
  struct Step {
    std::vector<int> *order;
    int number;
  };
  Step steps[] = {{&order, 1}, {&order, 2}, {&order, 3}};
  for (Step &step : steps) {
    ASSERT_TRUE(addTask(
        nullptr,
        [](void *data) {
          auto *step = static_cast<Step *>(data);
          step->order->push_back(step->number);
        },
        &step));
  }
  // Tests for exactly 2, so a pass that ran all three tasks would jump past it and the wait would
  // time out. The third task is left for the wait that follows.
  auto countIs = [](void *data) { return static_cast<int>(static_cast<std::vector<int> *>(data)->size() == 2); };
  EXPECT_EQ(waitUntil(10, countIs, &order), 1);
  waitMilliseconds(1);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(EventLoopWait, ForeignHandleIsWarnedAboutAndStale) {
  bool fired = false;
  RequestHandle *handle = nullptr;
  ASSERT_TRUE(addAlarmIn(&handle, 10, setFlag, &fired));

  AsyncThreadData other = {};
  // A copy is altered, so the real handle keeps its owner and can still be used below.
  RequestHandle foreign = *handle;
  foreign.owner = &other;
  CapturedStderr captured;
  EXPECT_EQ(getHandleElement(&foreign, anyRequestQueue()), nullptr);
  EXPECT_NE(captured.text().find("invalid async handle"), std::string::npos);
  EXPECT_FALSE(moveAlarmIn(&foreign, 50));

  // Without a queue to match, the lookup fails even for a live request, while anyRequestQueue
  // accepts it.
  EXPECT_EQ(getHandleElement(handle, nullptr), nullptr);
  EXPECT_NE(getHandleElement(handle, anyRequestQueue()), nullptr);
  // Gives up the handle but not the request, so the alarm still fires, unlike after cancelHandle.
  freeHandle(handle);
  waitMilliseconds(20);
  EXPECT_TRUE(fired);
}

TEST_F(EventLoopWait, HandleOfAnEndedRequestIsHarmless) {
  bool fired = false;
  RequestHandle *handle = nullptr;
  ASSERT_TRUE(addAlarmIn(&handle, 5, setFlag, &fired));
  waitMilliseconds(10);
  ASSERT_TRUE(fired);

  // Another request may now sit in the recycled element.
  bool other = false;
  ASSERT_TRUE(addAlarmIn(nullptr, 5, setFlag, &other));
  // The stale handle must be refused, and cancelling it must leave the newer alarm alone, which
  // then fires on time.
  EXPECT_FALSE(moveAlarmIn(handle, 100));
  EXPECT_FALSE(repeatAlarmEvery(handle, 100));
  cancelHandle(handle);
  waitMilliseconds(10);
  EXPECT_TRUE(other);
}

TEST_F(EventLoopWait, HandleOutlivingTheThreadDataOnlyFreesItself) {
  bool fired = false;
  RequestHandle *handle = nullptr;
  ASSERT_TRUE(addAlarmIn(&handle, 5, setFlag, &fired));
  // Discards the thread data while the alarm is pending, and the alarm with it. The handle is a
  // separate allocation and still has to be released.
  runExitActions();
  EXPECT_EQ(peekAsyncThreadData(), nullptr);
  cancelHandle(handle);
  waitMilliseconds(10);
  EXPECT_FALSE(fired);
}

}  // namespace

namespace {

TEST(EventLoopClock, MonotonicTimeAndBothSleepsFollowTheInstalledClock) {
  ManualClock clock;
  TimeStamp before, after;
  readMonotonicClock(&before);
  EXPECT_EQ(sleepMicroseconds(250000), 250000);
  EXPECT_EQ(dos::sleepMicroseconds(3000), 3000);
  EXPECT_EQ(dos::sleepMicroseconds(-5), 0);
  approximateDelay(1500);
  readMonotonicClock(&after);
  // The sleeps add up to 250000 + 3000 + 0 + 1500000 microseconds, or 1753 ms; the negative
  // request adds nothing, and approximateDelay counts in milliseconds.
  EXPECT_EQ(millisecondsFromTo(&before, &after), 1753);
  EXPECT_EQ(clock.sleptMicroseconds(), 1753000);
}

}  // namespace
