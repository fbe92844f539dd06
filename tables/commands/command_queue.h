#pragma once
// The command queue: command codes from key events and drivers wait in one
// program-wide queue and are executed one per wait-loop pass, by an alarm,
// offered to the handlers of the current command environment from the top
// down. Environments form a stack so that a mode (a menu, a help screen)
// can push handlers of its own and pop them again.

// The program queue that holds the codes.
inline constexpr const char *COMMAND_QUEUE_NAME = "command-queue";

using CommandPreprocessor = int (*)();
using CommandPostprocessor = void (*)(int state, int command, int handled);
using CommandHandlerFunction = int (*)(int command, void *data);
using CommandDataDestructor = void (*)(void *data);

struct CommandHandler;

struct CommandEnvironment {
  CommandEnvironment *next;  // the environment below
  const char *name;          // the caller's text, not copied
  CommandHandler *handlers;  // top of the handler stack
  CommandPreprocessor preCommand;
  CommandPostprocessor postCommand;
  unsigned char flags;
};

enum CommandEnvironmentFlag : unsigned char {
  COMMAND_ENVIRONMENT_EXECUTING = 0x01,  // a command is being executed in it
};

struct CommandHandler {
  CommandHandler *next;  // the handler below
  const char *name;
  CommandHandlerFunction handle;
  CommandDataDestructor destroy;
  void *data;
  int context;  // the key context while this handler is on top
};

// 1 when queued, and for NO_COMMAND, which is dropped; 0 when memory ran
// out (logged).
int queueCommand(int command);

// Empties both stacks, clears the suspension and pushes "initial".
void startCommandEnvironments();
int pushCommandEnvironment(const char *name, CommandPreprocessor preCommand, CommandPostprocessor postCommand);
int popCommandEnvironment();
void popCommandEnvironments();

int pushCommandHandler(const char *name, int context, CommandHandlerFunction handle, CommandDataDestructor destroy,
                       void *data);
int popCommandHandler();

// Nestable; execution stops at the first suspension and starts again when
// the last one is resumed.
void suspendCommandQueue();
void resumeCommandQueue();

// The key context of the top handler, or the host's screen context when
// there is no handler or its context is the default one.
int currentKeyContext();

// Offers the command to the current handlers after the preference swaps; 1
// when one took it.
int dispatchCommand(int command);
