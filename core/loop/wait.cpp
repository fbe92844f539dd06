/*
 * Runs the event loop one pass at a time. waitOnce tries alarms, then tasks, then I/O, and stops
 * at the first step that reports work done. waitUntil repeats passes until its test holds or the
 * time is up, and the other waits build on it. Callbacks may wait in turn, and the level counts
 * how deep these passes are nested.
 */
#include "core/loop/wait.h"

#include <new>

#include "core/log.h"
#include "core/loop/alarm.h"
#include "core/loop/io.h"
#include "core/loop/task.h"
#include "core/loop/thread_data.h"
#include "core/timing.h"

namespace {

constexpr int asyncCategory = LOG_CATEGORY(ASYNC_EVENTS);

int performAlarmOperation(WaitParameters *parameters) {
  return runDueAlarm(parameters->threadData->alarms, &parameters->timeout);
}

// A pass nested inside a callback never runs tasks: a task may assume that
// nothing of the loop's is running beneath it.
int performTaskOperation(WaitParameters *parameters) {
  AsyncThreadData *thread = parameters->threadData;
  if (thread->wait->level != 1) return 0;
  return performNextTask(thread->tasks);
}

int performIoOperation(WaitParameters *parameters) {
  return handleIoOperation(parameters->threadData->io, parameters->timeout);
}

// Order matters: the I/O step may block for the rest of the time-out, so it comes last. The entry
// without a function ends the walk and supplies the label for a pass that served nothing.
const WaitOperation waitOperations[] = {
    {performAlarmOperation, "alarm handled"},
    {performTaskOperation, "task performed"},
    {performIoOperation, "I/O operation handled"},
    {nullptr, "wait timed out"},
};

WaitData *obtainWaitData(AsyncThreadData *thread) {
  if (!thread) return nullptr;
  if (!thread->wait) {
    thread->wait = new (std::nothrow) WaitData{thread, 0};
    if (!thread->wait) logOutOfMemory();
  }
  return thread->wait;
}

}  // namespace

void waitOnce(int timeout) {
  AsyncThreadData *thread = getAsyncThreadData();
  WaitData *wait = obtainWaitData(thread);
  if (!wait) {
    logPrintf(asyncCategory, "waiting: %ld", static_cast<long>(timeout));
    approximateDelay(timeout);
    return;
  }

  WaitParameters parameters = {thread, timeout};
  wait->level += 1;
  logPrintf(asyncCategory, "begin: level %u: timeout %ld", wait->level, static_cast<long>(timeout));

  const WaitOperation *operation = waitOperations;
  while (operation->perform && !operation->perform(&parameters)) operation += 1;

  logPrintf(asyncCategory, "end: level %u: %s", wait->level, operation->label);
  wait->level -= 1;
}

int waitUntil(int timeout, WaitTest test, void *data) {
  TimeSpan period;
  beginPeriod(&period, timeout);

  while (true) {
    // Tested before the time check, so a condition that comes true during the last pass still
    // gives 1. With a time-out of 100 and 30 elapsed, the next pass gets 70.
    if (test && test(data)) return 1;
    int elapsed;
    if (periodElapsed(&period, &elapsed)) return 0;
    waitOnce(timeout - elapsed);
  }
}

int waitMilliseconds(int milliseconds) {
  waitUntil(milliseconds, nullptr, nullptr);
  return 0;
}

int waitUntilTrue(WaitTest test, void *data) {
  // An expired period simply starts another, so this returns only once the test holds; a null test
  // would wait forever.
  while (!waitUntil(1000000, test, data)) {
  }
  return 1;
}

void destroyWaitData(WaitData *wait) { delete wait; }
