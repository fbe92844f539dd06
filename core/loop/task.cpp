/*
 * Keeps a queue of callbacks to run later, one per call of performNextTask. addTask either queues
 * an entry directly or sends its pointer through an event's pipe, from which queueDeliveredTask
 * puts it in the same queue inside the wait loop. The queue belongs to the thread data and is made
 * on first use.
 */
#include "core/loop/task.h"

#include <new>

#include "core/log.h"
#include "core/loop/event.h"
#include "core/loop/thread_data.h"

namespace {

constexpr int asyncCategory = LOG_CATEGORY(ASYNC_EVENTS);

void *addressOf(TaskCallback callback) { return reinterpret_cast<void *>(callback); }

void releaseTaskEntry(void *item, void *) { delete static_cast<TaskEntry *>(item); }

Queue *getTaskQueue() {
  AsyncThreadData *thread = getAsyncThreadData();
  if (!thread) return nullptr;

  if (!thread->tasks) {
    auto *tasks = new (std::nothrow) TaskData{};
    if (!tasks) {
      logOutOfMemory();
      return nullptr;
    }
    thread->tasks = tasks;
  }

  TaskData *tasks = thread->tasks;
  if (!tasks->tasks) tasks->tasks = createQueue(releaseTaskEntry, nullptr);
  return tasks->tasks;
}

// Runs in the wait loop: the entry was handed over through the event's pipe.
void queueDeliveredTask(const EventNotice *notice) {
  auto *task = static_cast<TaskEntry *>(notice->signalData);
  if (task && !queueTask(task)) delete task;
}

}  // namespace

bool queueTask(TaskEntry *task) {
  Queue *queue = getTaskQueue();
  if (!queue || !addQueueItem(queue, task)) return false;
  logNamedAddress(asyncCategory, addressOf(task->callback), "task added");
  return true;
}

bool addTask(PipeEvent *event, TaskCallback callback, void *data) {
  auto *task = new (std::nothrow) TaskEntry{callback, data};
  if (!task) {
    logOutOfMemory();
    return false;
  }

  bool added = event ? raiseEvent(event, task) : queueTask(task);
  // Once accepted, the entry belongs to the queue or is on its way through the pipe; after a
  // refusal it is still owned here.
  if (!added) delete task;
  return added;
}

PipeEvent *createTaskEvent() { return createEvent(queueDeliveredTask, nullptr); }

int performNextTask(TaskData *tasks) {
  if (!tasks || !tasks->tasks) return 0;
  // Taken off the queue before it runs, so the callback may add tasks or wait without meeting its
  // own entry again.
  auto *task = static_cast<TaskEntry *>(takeQueueHead(tasks->tasks));
  if (!task) return 0;

  logNamedAddress(asyncCategory, addressOf(task->callback), "task starting");
  if (task->callback) task->callback(task->data);
  delete task;
  return 1;
}

// Tasks still queued are dropped without being run.
void destroyTaskData(TaskData *tasks) {
  if (tasks->tasks) destroyQueue(tasks->tasks);
  delete tasks;
}
