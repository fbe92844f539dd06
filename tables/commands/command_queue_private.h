#pragma once
// What the command queue and the environment stacks share.
#include "tables/commands/command_queue.h"

// The top environment, or null before the first is pushed.
CommandEnvironment *currentCommandEnvironment();

// Whether commands may run now: not suspended.
bool isCommandQueueSuspended();

// Adds the execution alarm when a command waits and one may run; removes a
// pending one.
void armCommandAlarm();
void cancelCommandAlarm();

// Executions in progress (the alarm's, and direct dispatches). Records
// popped meanwhile stay allocated, marked as popped, until the last one
// ends, so that a handler may pop itself or its environment.
void beginCommandExecution();
void endCommandExecution();
bool isPoppedCommandHandler(const CommandHandler *handler);
