// The program-wide command queue and the zero-delay alarm that executes one
// command per wait-loop pass in the current environment.
#include <new>

#include "core/log.h"
#include "core/loop/alarm.h"
#include "core/queue.h"
#include "tables/commands/command_codes.h"
#include "tables/commands/command_queue_private.h"

namespace {

// The queue, its alarm and the suspension count work together: a waiting command runs only through
// the alarm, a non-null commandAlarm means one is already pending, and a non-zero count keeps new
// ones from being added.
Queue *commandQueue = nullptr;
RequestHandle *commandAlarm = nullptr;
unsigned suspensionCount = 0;

void releaseCommandItem(void *item, void *) { delete static_cast<int *>(item); }

Queue *makeCommandQueue(void *) { return createQueue(releaseCommandItem, nullptr); }

Queue *getCommandQueue(bool create) {
  return obtainProgramQueue(&commandQueue, COMMAND_QUEUE_NAME, create, makeCommandQueue, nullptr);
}

// The head command, or NO_COMMAND when there is none.
int takeCommand() {
  Queue *queue = getCommandQueue(false);
  if (!queue) return NO_COMMAND;

  auto item = static_cast<int *>(takeQueueHead(queue));
  if (!item) return NO_COMMAND;

  const int command = *item;
  delete item;
  return command;
}

void executeCommand(int command) {
  CommandEnvironment *environment = currentCommandEnvironment();
  // The command has already left the queue here, so without an environment it is dropped.
  if (!environment) return;

  // The environment stays allocated until the execution ends even when a
  // handler pops it, so its flag is cleared and its hook runs here.
  beginCommandExecution();
  environment->flags |= COMMAND_ENVIRONMENT_EXECUTING;
  // The hook's result is carried across the dispatch and handed to postCommand; without a hook it
  // is 0.
  const int state = environment->preCommand ? environment->preCommand() : 0;
  const int handled = dispatchCommand(command);
  if (environment->postCommand) environment->postCommand(state, command, handled);
  environment->flags &= ~COMMAND_ENVIRONMENT_EXECUTING;
  endCommandExecution();
}

void handleCommandAlarm(const AlarmNotice *) {
  // The handle is cleared before anything else, since armCommandAlarm returns at once while it is
  // set and the remaining commands would then wait with no alarm.
  freeHandle(commandAlarm);
  commandAlarm = nullptr;

  const int command = takeCommand();
  if (command != NO_COMMAND) executeCommand(command);
  armCommandAlarm();
}

}  // namespace

bool isCommandQueueSuspended() { return suspensionCount != 0; }

void armCommandAlarm() {
  if (commandAlarm || suspensionCount) return;

  const CommandEnvironment *environment = currentCommandEnvironment();
  // A handler that queues a command while its environment is executing adds no alarm here;
  // handleCommandAlarm arms the next one after the execution ends.
  if (!environment || (environment->flags & COMMAND_ENVIRONMENT_EXECUTING)) return;

  const Queue *queue = getCommandQueue(false);
  if (!queue || !queueLength(queue)) return;
  addAlarmIn(&commandAlarm, 0, handleCommandAlarm, nullptr);
}

void cancelCommandAlarm() {
  if (!commandAlarm) return;
  cancelHandle(commandAlarm);
  commandAlarm = nullptr;
}

int queueCommand(int command) {
  if (command == NO_COMMAND) return 1;

  Queue *queue = getCommandQueue(true);
  if (!queue) return 0;

  auto item = new (std::nothrow) int(command);
  if (!item) {
    logOutOfMemory();
    return 0;
  }
  // The queue owns the item only once it is added, so a failed add frees it here.
  if (!addQueueItem(queue, item)) {
    delete item;
    return 0;
  }

  armCommandAlarm();
  return 1;
}

void suspendCommandQueue() {
  // Just the step from 0 to 1 cancels the alarm; nested calls only count, and the commands stay
  // queued.
  if (!suspensionCount++) cancelCommandAlarm();
}

void resumeCommandQueue() {
  if (!suspensionCount) return;
  if (!--suspensionCount) armCommandAlarm();
}
