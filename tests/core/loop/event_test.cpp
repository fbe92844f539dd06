/*
 * Checks the ways in which work reaches the event loop from outside it: events carried by a pipe,
 * tasks handed over through such an event, and watched signals. Raising merely queues something;
 * the callback runs in a later pass of a wait, so tests raise first, then wait, then look at what
 * was recorded. Signal handlers and the signal mask belong to the whole process, so the signal
 * fixture saves and restores them. The last tests use real time, with wide upper bounds.
 */
#include "core/loop/event.h"
#include "core/loop/io.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/file_descriptor.h"
#include "core/loop/alarm.h"
#include "core/loop/signal.h"
#include "core/loop/task.h"
#include "core/loop/wait.h"
#include "tests/support/captured_stream.h"
#include "tests/support/wait_fixture.h"

namespace {

using EventLoopEvent = WaitFixture;

struct Deliveries {
  std::vector<void *> pointers;
  void *eventData = nullptr;
};

// eventData is the pointer given when the event was created, signalData the one given with the
// single raise.
void recordDelivery(const EventNotice *notice) {
  auto *deliveries = static_cast<Deliveries *>(notice->eventData);
  deliveries->eventData = notice->eventData;
  deliveries->pointers.push_back(notice->signalData);
}

// Serves as a condition for waitUntil, where any nonzero count ends the wait.
int deliveredCount(void *data) { return static_cast<int>(static_cast<Deliveries *>(data)->pointers.size()); }

TEST_F(EventLoopEvent, RaisesAreDeliveredInOrderOnePerPass) {
  Deliveries deliveries;
  PipeEvent *event = createEvent(recordDelivery, &deliveries);
  ASSERT_NE(event, nullptr);
  int values[2];
  ASSERT_TRUE(raiseEvent(event, &values[0]));
  // Null is valid data and must arrive as a delivery of its own.
  ASSERT_TRUE(raiseEvent(event, nullptr));
  ASSERT_TRUE(raiseEvent(event, &values[1]));

  // The condition is met after the first delivery, so one pointer is recorded although three
  // raises are queued. The next wait brings the other two in order.
  EXPECT_EQ(waitUntil(50, deliveredCount, &deliveries), 1);
  EXPECT_EQ(deliveries.pointers, std::vector<void *>{&values[0]});
  waitMilliseconds(5);
  EXPECT_EQ(deliveries.pointers, (std::vector<void *>{&values[0], nullptr, &values[1]}));
  EXPECT_EQ(deliveries.eventData, &deliveries);
  destroyEvent(event);
}

TEST_F(EventLoopEvent, DestroyedEventLosesItsRaises) {
  Deliveries deliveries;
  PipeEvent *event = createEvent(recordDelivery, &deliveries);
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(raiseEvent(event, nullptr));
  destroyEvent(event);
  // The raise was still in the pipe when the event was destroyed, so this wait must find nothing
  // to deliver.
  waitMilliseconds(5);
  EXPECT_TRUE(deliveries.pointers.empty());
}

// Gets the address of the test's variable, because the event's own address is not known until
// createEvent has returned.
void destroyFromCallback(const EventNotice *notice) { destroyEvent(*static_cast<PipeEvent **>(notice->eventData)); }

TEST_F(EventLoopEvent, EventMayBeDestroyedByItsOwnCallback) {
  PipeEvent *event = nullptr;
  event = createEvent(destroyFromCallback, &event);
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(raiseEvent(event, nullptr));
  waitMilliseconds(5);
}

TEST_F(EventLoopEvent, PipesAreCloseOnExecAndRaisesNeverBlock) {
  PipeEvent *event = createEvent(nullptr, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(fcntl(event->readFd, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(event->writeFd, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(event->writeFd, F_GETFL) & O_NONBLOCK);
  // The loop must watch the reading end, since that is where raises become visible.
  EXPECT_EQ(event->monitoredFd, event->readFd);

  // A full pipe refuses the raise instead of blocking.
  CapturedStderr captured;
  // No wait runs here, so nothing empties the pipe and the loop ends when a raise is refused. A
  // blocking write end would hang at this point.
  int raised = 0;
  while (raiseEvent(event, nullptr)) raised += 1;
  EXPECT_GT(raised, 0);
  EXPECT_NE(captured.text().find("write"), std::string::npos);
  destroyEvent(event);

  int writeEnd, readEnd;
  // The writing end comes first here, the reverse of the order that pipe() uses.
  ASSERT_TRUE(makePipe(&writeEnd, &readEnd));
  EXPECT_TRUE(fcntl(readEnd, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(writeEnd, F_GETFD) & FD_CLOEXEC);
  close(writeEnd);
  close(readEnd);
}

TEST_F(EventLoopEvent, NoDescriptorsLeftFailsWithPipe) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::vector<int> held;
  struct rlimit low = saved;
  // A low soft limit keeps the number of descriptors needed to fill the table small. The hard
  // limit is untouched, so the old value can be set again.
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  CapturedStderr captured;
  // Copies of descriptor 0 use up every free number below the limit, so the pipe for the event
  // cannot be made.
  for (int fd; (fd = dup(0)) >= 0;) held.push_back(fd);
  EXPECT_EQ(createEvent(nullptr, nullptr), nullptr);
  // Released before the text is checked, so that the rest of the test has descriptors again.
  for (int fd : held) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_NE(captured.text().find("pipe"), std::string::npos);
}

void recordTask(void *data) { *static_cast<int *>(data) += 1; }

TEST_F(EventLoopEvent, TaskHandedOverThroughAnEvent) {
  PipeEvent *event = createTaskEvent();
  ASSERT_NE(event, nullptr);
  int runs = 0;
  ASSERT_TRUE(addTask(event, recordTask, &runs));
  ASSERT_TRUE(addTask(event, recordTask, &runs));
  // addTask does not call the task itself, not even when no wait is running. Both runs happen in
  // the wait below.
  EXPECT_EQ(runs, 0);
  waitMilliseconds(5);
  EXPECT_EQ(runs, 2);
  destroyEvent(event);
}

class EventLoopSignal : public WaitFixture {
 public:
  struct Monitor {
    std::string name;
    std::vector<std::string> *log;
    // Returned by the callback: 1 keeps the monitor, 0 ends it.
    int keep = 1;
    RequestHandle *handle = nullptr;
    bool cancelInCallback = false;
  };

  static int recordSignal(const SignalNotice *notice) {
    auto *monitor = static_cast<Monitor *>(notice->data);
    monitor->log->push_back(monitor->name + ":" + std::to_string(notice->signal));
    if (monitor->cancelInCallback) {
      // Cancels the monitor while its own callback is still running. The handle is cleared because
      // it must not be used again.
      cancelHandle(monitor->handle);
      monitor->handle = nullptr;
    }
    return monitor->keep;
  }

  static void sendSignal(const AlarmNotice *notice) { kill(getpid(), *static_cast<int *>(notice->data)); }

  void SetUp() override {
    WaitFixture::SetUp();
    // The test runner may pass on an ignored or blocked SIGUSR1, so the tests start from the
    // default action with the signal unblocked.
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    sigaction(SIGUSR1, &defaults, &savedUsr1);
    sigset_t mask;
    // With a null set, sigprocmask changes nothing and just reports the current mask.
    sigprocmask(SIG_SETMASK, nullptr, &savedMask);
    mask = savedMask;
    sigdelset(&mask, SIGUSR1);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
  }

  void TearDown() override {
    // The base fixture goes first, so the saved handler and mask are put back last and are what
    // remains.
    WaitFixture::TearDown();
    sigaction(SIGUSR1, &savedUsr1, nullptr);
    sigprocmask(SIG_SETMASK, &savedMask, nullptr);
  }

  SignalHandler currentHandler(int signal) {
    struct sigaction action;
    sigaction(signal, nullptr, &action);
    return action.sa_handler;
  }

  std::vector<std::string> log;
  struct sigaction savedUsr1;
  sigset_t savedMask;
  int usr1 = SIGUSR1;
};

TEST_F(EventLoopSignal, SignalFromAnAlarmReachesItsMonitorInAPass) {
  Monitor monitor = {"m", &log};
  ASSERT_TRUE(watchSignal(&monitor.handle, SIGUSR1, recordSignal, &monitor));
  // Watching installs a handler, and cancelling the last monitor must bring the default action
  // back.
  EXPECT_NE(currentHandler(SIGUSR1), SIG_DFL);
  ASSERT_TRUE(addAlarmIn(nullptr, 10, sendSignal, &usr1));
  ASSERT_TRUE(addAlarmIn(nullptr, 20, sendSignal, &usr1));
  waitMilliseconds(30);
  EXPECT_EQ(log, (std::vector<std::string>{"m:" + std::to_string(SIGUSR1), "m:" + std::to_string(SIGUSR1)}));
  cancelHandle(monitor.handle);
  EXPECT_EQ(currentHandler(SIGUSR1), SIG_DFL);
}

TEST_F(EventLoopSignal, NewestMonitorShadowsOlderOnes) {
  Monitor older = {"older", &log};
  // Its callback returns 0, so it takes the first signal and ends, and the second signal falls
  // through to the older monitor. Neither signal reaches both.
  Monitor newer = {"newer", &log, 0};
  ASSERT_TRUE(watchSignal(&older.handle, SIGUSR1, recordSignal, &older));
  ASSERT_TRUE(watchSignal(&newer.handle, SIGUSR1, recordSignal, &newer));
  for (int count = 0; count < 2; count += 1) {
    kill(getpid(), SIGUSR1);
    waitMilliseconds(2);
  }
  std::string number = std::to_string(SIGUSR1);
  EXPECT_EQ(log, (std::vector<std::string>{"newer:" + number, "older:" + number}));
  // This monitor has ended by itself, so its handle is just freed, while the older one is still
  // active and has to be cancelled.
  freeHandle(newer.handle);
  cancelHandle(older.handle);
}

TEST_F(EventLoopSignal, CancelInsideOwnCallbackEndsItAfterwards) {
  Monitor monitor = {"self", &log};
  monitor.cancelInCallback = true;
  ASSERT_TRUE(watchSignal(&monitor.handle, SIGUSR1, recordSignal, &monitor));
  kill(getpid(), SIGUSR1);
  waitMilliseconds(2);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(currentHandler(SIGUSR1), SIG_DFL);
}

TEST_F(EventLoopSignal, BlockedSignalIsUnblockedWhileWatched) {
  // Blocked on purpose: watching must unblock the signal to receive it, and cancelling must block
  // it again.
  ASSERT_TRUE(setSignalBlocked(SIGUSR1, 1));
  Monitor monitor = {"m", &log};
  ASSERT_TRUE(watchSignal(&monitor.handle, SIGUSR1, recordSignal, &monitor));
  EXPECT_FALSE(isSignalBlocked(SIGUSR1));
  cancelHandle(monitor.handle);
  EXPECT_TRUE(isSignalBlocked(SIGUSR1));
}

TEST_F(EventLoopSignal, UnwatchableSignalsAreRefusedAndUndone) {
  // Linux numbers its signals from 1 to 64, so 0 and 65 lie just outside, and SIGKILL exists but
  // can never be caught.
  for (int signal : {0, 65, SIGKILL}) {
    CapturedStderr captured;
    Monitor monitor = {"bad", &log};
    EXPECT_FALSE(watchSignal(&monitor.handle, signal, recordSignal, &monitor)) << signal;
    // A failed watch must not leave a handle that the caller might cancel.
    EXPECT_EQ(monitor.handle, nullptr);
    EXPECT_NE(captured.text().find("sigaction"), std::string::npos) << signal;
  }
  // Nothing was left behind: a good signal still works.
  Monitor monitor = {"good", &log};
  ASSERT_TRUE(watchSignal(&monitor.handle, SIGUSR1, recordSignal, &monitor));
  kill(getpid(), SIGUSR1);
  waitMilliseconds(2);
  EXPECT_EQ(log.size(), 1u);
  cancelHandle(monitor.handle);
}

TEST_F(EventLoopSignal, FloodOfRaisesWhileNoWaitRunsIsBounded) {
  Monitor monitor = {"m", &log};
  ASSERT_TRUE(watchSignal(&monitor.handle, SIGUSR1, recordSignal, &monitor));
  for (int count = 0; count < 20000; count += 1) {
    // An unblocked signal sent to the own process is handled before kill returns, so each round
    // runs the handler once and checks that it preserves errno.
    errno = EDOM;
    kill(getpid(), SIGUSR1);
    ASSERT_EQ(errno, EDOM);
  }
  waitMilliseconds(5);
  // No wait empties the pipe during the flood, so raises may be dropped once it is full. The exact
  // number depends on the pipe's size, hence a range.
  EXPECT_GE(log.size(), 1u);
  EXPECT_LE(log.size(), 20000u);
  // The pipe is drained and delivers again.
  size_t seen = log.size();
  kill(getpid(), SIGUSR1);
  waitMilliseconds(2);
  // Exactly one more: the wait above must have worked off the whole backlog.
  EXPECT_EQ(log.size(), seen + 1);
  cancelHandle(monitor.handle);
}

TEST_F(EventLoopSignal, ExitGivesTheHandlerAndMaskBack) {
  ASSERT_TRUE(setSignalBlocked(SIGUSR1, 1));
  Monitor monitor = {"m", &log};
  ASSERT_TRUE(watchSignal(&monitor.handle, SIGUSR1, recordSignal, &monitor));
  // The exit actions must restore handler and mask although the monitor is still registered, and
  // its handle must still accept the cancel afterwards.
  runExitActions();
  EXPECT_EQ(currentHandler(SIGUSR1), SIG_DFL);
  EXPECT_TRUE(isSignalBlocked(SIGUSR1));
  cancelHandle(monitor.handle);
}

TEST_F(EventLoopSignal, SignalMaskHelpers) {
  int calls = 0;
  sigset_t before, after;
  ASSERT_TRUE(getSignalMask(&before));
  auto checkBlocked = [](void *data) {
    EXPECT_TRUE(isSignalBlocked(SIGUSR2));
    *static_cast<int *>(data) += 1;
  };
  EXPECT_TRUE(callWithSignalBlocked(SIGUSR2, checkBlocked, &calls));
  EXPECT_TRUE(callWithAllSignalsBlocked(checkBlocked, &calls));
  // This call blocks the signals the program has obtained, which need not include SIGUSR2, so the
  // callback counts without checking the mask.
  EXPECT_TRUE(callWithObtainedSignalsBlocked([](void *data) { *static_cast<int *>(data) += 1; }, &calls));
  EXPECT_TRUE(blockObtainedSignals());
  ASSERT_TRUE(getSignalMask(&after));
  EXPECT_EQ(calls, 3);
  // The helpers must leave SIGUSR2 blocked or unblocked as it was before them.
  EXPECT_EQ(sigismember(&before, SIGUSR2), sigismember(&after, SIGUSR2));

  SignalHandler previous = nullptr;
  ASSERT_TRUE(ignoreSignal(SIGUSR2, &previous));
  EXPECT_EQ(currentHandler(SIGUSR2), SIG_IGN);
  ASSERT_TRUE(setSignalHandler(SIGUSR2, emptySignalHandler, nullptr));
  ASSERT_TRUE(defaultSignal(SIGUSR2, nullptr));
  // The handler saved by ignoreSignal goes back last, after the changes in between, which did not
  // ask for the previous one.
  ASSERT_TRUE(setSignalHandler(SIGUSR2, previous, nullptr));
}

class EventLoopRealTime : public RealTimeWaitFixture {};

TEST_F(EventLoopRealTime, SignalEndsTheSelectAndIsServedPromptly) {
  struct sigaction saved;
  sigaction(SIGUSR2, nullptr, &saved);
  bool seen = false;
  RequestHandle *handle = nullptr;
  ASSERT_TRUE(watchSignal(
      &handle, SIGUSR2,
      [](const SignalNotice *notice) {
        *static_cast<bool *>(notice->data) = true;
        return 1;
      },
      &seen));
  int signal = SIGUSR2;
  ASSERT_TRUE(addAlarmIn(
      nullptr, 30, [](const AlarmNotice *notice) { kill(getpid(), *static_cast<int *>(notice->data)); }, &signal));
  TimeStamp start;
  readMonotonicClock(&start);
  EXPECT_EQ(waitUntil(
                10000, [](void *data) { return static_cast<int>(*static_cast<bool *>(data)); }, &seen),
            1);
  int elapsed = millisecondsSince(&start);
  // The start is read after the alarm was added, so 29 is accepted for 30. Ending below 3000 shows
  // that the signal, not the limit of 10000, ended the wait.
  EXPECT_GE(elapsed, 29);
  EXPECT_LT(elapsed, 3000);
  cancelHandle(handle);
  sigaction(SIGUSR2, &saved, nullptr);
}

TEST_F(EventLoopRealTime, IdleWaitTakesItsTime) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  RequestHandle *handle = nullptr;
  // Nothing is ever written to this pipe, so the watched descriptor must neither cut the wait
  // short nor prolong it much.
  ASSERT_TRUE(watchFileInput(
      &handle, ends[0], [](const MonitorNotice *) { return 1; }, nullptr));
  TimeStamp start;
  readMonotonicClock(&start);
  waitMilliseconds(100);
  int elapsed = millisecondsSince(&start);
  EXPECT_GE(elapsed, 100);
  EXPECT_LT(elapsed, 3000);
  cancelHandle(handle);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
