/*
 * Holds the event loop's single data block: creates it on first request, hands it out, and takes
 * it apart at exit. getAsyncThreadData may create it, while peekAsyncThreadData reports only what
 * exists. The block starts with its parts null, and each is destroyed only if it was made.
 */
#include "core/loop/thread_data.h"

#include <new>

#include "core/log.h"
#include "core/loop/alarm.h"
#include "core/loop/io.h"
#include "core/loop/signal.h"
#include "core/loop/task.h"
#include "core/loop/wait.h"
#include "core/program.h"

namespace {

// The data is unhooked before it is destroyed: whatever the destruction
// reaches must see no thread data, not a half-destroyed one.
void destroyThreadSpecificData(void *data) {
  auto *key = static_cast<ThreadSpecificDataKey *>(data);
  void *held = key->data;
  // Code reached from the destruction must use peekAsyncThreadData, as getAsyncThreadData would
  // find null here and create a fresh block.
  key->data = nullptr;
  if (held) key->destroy(held);
}

ThreadSpecificDataKey asyncThreadDataKey = {
    [] { return static_cast<void *>(createAsyncThreadData()); },
    [](void *data) { destroyAsyncThreadData(static_cast<AsyncThreadData *>(data)); },
    nullptr,
};

}  // namespace

void *getThreadSpecificData(ThreadSpecificDataKey *key) {
  if (!key->data) {
    // The exit action is registered only after a successful creation; a failed one returns null
    // and is tried again at the next call.
    if ((key->data = key->create())) addExitAction("thread-specific-data", destroyThreadSpecificData, key);
  }
  return key->data;
}

AsyncThreadData *getAsyncThreadData() {
  return static_cast<AsyncThreadData *>(getThreadSpecificData(&asyncThreadDataKey));
}

AsyncThreadData *peekAsyncThreadData() { return static_cast<AsyncThreadData *>(asyncThreadDataKey.data); }

AsyncThreadData *createAsyncThreadData() {
  auto *data = new (std::nothrow) AsyncThreadData{};
  if (!data) logOutOfMemory();
  return data;
}

void destroyAsyncThreadData(AsyncThreadData *thread) {
  if (thread->wait) destroyWaitData(thread->wait);
  if (thread->alarms) destroyAlarmData(thread->alarms);
  if (thread->tasks) destroyTaskData(thread->tasks);
  if (thread->io) destroyIoData(thread->io);
  if (thread->signals) destroySignalData(thread->signals);
  delete thread;
}

void initializeThread() {}
