// The stack of command environments, each with its stack of handlers.
// Records popped while a command executes are kept until the execution
// ends: the handler being asked may be the one popped.
#include <algorithm>
#include <new>
#include <vector>

#include "core/log.h"
#include "tables/commands/command_queue_private.h"

namespace {

// Keeps a stack of command environments, each with its own stack of handlers; pushing and popping
// work at the top. Between beginCommandExecution and endCommandExecution a popped record is
// retired instead of freed, so code walking the handlers can still follow its next pointer.
// Executions may nest and executionDepth counts them: the outermost end frees what was retired, so
// each begin needs its end.
CommandEnvironment *environmentStack = nullptr;
unsigned executionDepth = 0;

// Popped while an execution ran; freed when the last one ends.
std::vector<CommandEnvironment *> retiredEnvironments;
// Also searched by isPoppedCommandHandler, which knows a popped handler by its place in this list.
std::vector<CommandHandler *> retiredHandlers;

void retireHandler(CommandHandler *handler) {
  if (executionDepth) {
    try {
      retiredHandlers.push_back(handler);
      return;
    } catch (const std::bad_alloc &) {
      // Kept for the program's life rather than freed under a caller.
      logOutOfMemory();
      return;
    }
  }
  delete handler;
}

void retireEnvironment(CommandEnvironment *environment) {
  if (executionDepth) {
    try {
      retiredEnvironments.push_back(environment);
      return;
    } catch (const std::bad_alloc &) {
      logOutOfMemory();
      return;
    }
  }
  delete environment;
}

bool removeTopHandler(CommandEnvironment *environment) {
  CommandHandler *handler = environment->handlers;
  if (!handler) return false;

  // Unlinked before destroy runs, so a destructor that pushes or pops handlers finds the stack in
  // order. The record keeps its own next pointer for whoever is still walking.
  environment->handlers = handler->next;
  logPrintf(LOG_DEBUG, "popped command handler: %s", handler->name);
  // The data goes at once, even during an execution; only the record is kept. A handler that pops
  // itself must not touch its data afterwards.
  if (handler->destroy) handler->destroy(handler->data);
  retireHandler(handler);
  return true;
}

}  // namespace

CommandEnvironment *currentCommandEnvironment() { return environmentStack; }

void beginCommandExecution() { executionDepth += 1; }

void endCommandExecution() {
  if (--executionDepth) return;

  for (CommandHandler *handler : retiredHandlers) delete handler;
  retiredHandlers.clear();
  for (CommandEnvironment *environment : retiredEnvironments) delete environment;
  retiredEnvironments.clear();
}

bool isPoppedCommandHandler(const CommandHandler *handler) {
  return std::find(retiredHandlers.begin(), retiredHandlers.end(), handler) != retiredHandlers.end();
}

int pushCommandEnvironment(const char *name, CommandPreprocessor preCommand, CommandPostprocessor postCommand) {
  auto environment = new (std::nothrow) CommandEnvironment{environmentStack, name, nullptr, preCommand, postCommand, 0};
  if (!environment) {
    logOutOfMemory();
    return 0;
  }

  // The one below may be executing: its alarm waits for it, this one does
  // not.
  environmentStack = environment;
  logPrintf(LOG_DEBUG, "pushed command environment: %s", name);
  armCommandAlarm();
  return 1;
}

int popCommandEnvironment() {
  CommandEnvironment *environment = environmentStack;
  if (!environment) return 0;

  // The handlers go from the top down while this environment is still the current one, which is
  // what their destructors see.
  while (removeTopHandler(environment)) {
  }

  environmentStack = environment->next;
  // The alarm is left alone only when the environment now on top is not executing.
  if (!environmentStack || (environmentStack->flags & COMMAND_ENVIRONMENT_EXECUTING)) cancelCommandAlarm();
  // The name has to be read before the next call, which may free the record.
  logPrintf(LOG_DEBUG, "popped command environment: %s", environment->name);
  retireEnvironment(environment);
  return 1;
}

void popCommandEnvironments() {
  while (popCommandEnvironment()) {
  }
}

void startCommandEnvironments() {
  // Suspensions can be stacked, so the queue is resumed until none is left; only then is the
  // bottom environment pushed.
  popCommandEnvironments();
  while (isCommandQueueSuspended()) resumeCommandQueue();
  pushCommandEnvironment("initial", nullptr, nullptr);
}

int pushCommandHandler(const char *name, int context, CommandHandlerFunction handle, CommandDataDestructor destroy,
                       void *data) {
  // When this returns 0, for want of an environment or of memory, destroy has not been called and
  // the data is still the caller's.
  CommandEnvironment *environment = environmentStack;
  if (!environment) return 0;

  auto handler = new (std::nothrow) CommandHandler{environment->handlers, name, handle, destroy, data, context};
  if (!handler) {
    logOutOfMemory();
    return 0;
  }

  environment->handlers = handler;
  logPrintf(LOG_DEBUG, "pushed command handler: %s", name);
  return 1;
}

// Reaches only the handlers of the top environment; those below stay untouched even when the top
// one has none.
int popCommandHandler() {
  CommandEnvironment *environment = environmentStack;
  if (!environment) return 0;
  return removeTopHandler(environment) ? 1 : 0;
}
