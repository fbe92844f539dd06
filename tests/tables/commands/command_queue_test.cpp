/*
 * Tests how queued commands are run one at a time and how a stack of environments, each with its
 * own stack of handlers, decides who receives them. Tests queue commands, run the queue either
 * directly or through a wait, and compare what arrived in the recorder fixture's list. The handler
 * tests push tracing functions instead, which log to a shared trace and can pop or push handlers
 * in the middle of a command. The screen context and the preferences are globals, so tests that
 * change them put them back.
 */
#include "tables/commands/command_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/commands/command_codes.h"
#include "tables/commands/host_services.h"
#include "tables/key/key_table.h"
#include "tables/preferences/preferences.h"
#include "tests/support/captured_stream.h"
#include "tests/support/command_recorder.h"

namespace {

int screenContext = KEY_CONTEXT_DEFAULT;

}  // namespace

// This test program hosts the command queue.
int currentScreenContext() { return screenContext; }

namespace {

using Commands = std::vector<int>;

class CommandQueue : public CommandRecorderFixture {};

struct PassCounter {
  int passes = 0;
  const std::vector<int> *commands;
  size_t wanted;
  std::vector<int> passOfCommand;
};

// A wait condition that also notes, for each command, how many checks had been made before it
// arrived. It returns true once the wanted number is there.
int countPass(void *data) {
  auto counter = static_cast<PassCounter *>(data);
  while (counter->passOfCommand.size() < counter->commands->size()) counter->passOfCommand.push_back(counter->passes);
  counter->passes += 1;
  return counter->commands->size() >= counter->wanted;
}

TEST_F(CommandQueue, OneCommandPerPassInOrder) {
  // Accepted like any command, yet it never reaches the handler: only the three after it are
  // recorded.
  EXPECT_EQ(queueCommand(NO_COMMAND), 1);
  EXPECT_EQ(queueCommand(CMD_LNUP), 1);
  EXPECT_EQ(queueCommand(CMD_LNDN), 1);
  EXPECT_EQ(queueCommand(CMD_HOME), 1);

  PassCounter counter{0, &commands, 3, {}};
  EXPECT_EQ(waitUntil(1000, countPass, &counter), 1);
  EXPECT_EQ(takeCommands(), (Commands{CMD_LNUP, CMD_LNDN, CMD_HOME}));
  // The first check finds nothing and each later one finds one more command, which gives 1, 2, 3.
  // Two commands run in one pass would repeat a number.
  EXPECT_EQ(counter.passOfCommand, (std::vector<int>{1, 2, 3}));
  // The fixture's clock has not moved, so the queue runs without any delay between commands.
  EXPECT_EQ(elapsedMilliseconds(), 0);

  runQueuedCommands();
  EXPECT_EQ(takeCommands(), Commands{});
}

TEST_F(CommandQueue, NestedSuspension) {
  suspendCommandQueue();
  suspendCommandQueue();
  queueCommand(CMD_TOP);
  runQueuedCommands();
  // One of the two suspensions remains, so the command must stay queued.
  resumeCommandQueue();
  runQueuedCommands();
  EXPECT_EQ(takeCommands(), Commands{});

  resumeCommandQueue();
  runQueuedCommands();
  EXPECT_EQ(takeCommands(), Commands{CMD_TOP});

  // A resumption too many changes nothing.
  resumeCommandQueue();
  // If the surplus resumption had been counted, this suspension would only cancel it and the
  // command would run.
  suspendCommandQueue();
  queueCommand(CMD_BOT);
  runQueuedCommands();
  EXPECT_EQ(takeCommands(), Commands{});
  resumeCommandQueue();
  runQueuedCommands();
  EXPECT_EQ(takeCommands(), Commands{CMD_BOT});
}

// Each preference exchanges a command with its counterpart in both directions, leaves other
// commands alone and keeps the routing flag.
TEST_F(CommandQueue, PreferenceSwapsKeepTheFlags) {
  struct Case {
    unsigned char skipIdenticalLines;
    unsigned char skipBlankWindows;
    int command;
    int dispatched;
  };
  const Case cases[] = {
      {0, 0, CMD_LNUP | COMMAND_FLAG_ROUTE, CMD_LNUP | COMMAND_FLAG_ROUTE},
      {1, 0, CMD_LNUP | COMMAND_FLAG_ROUTE, CMD_PRDIFLN | COMMAND_FLAG_ROUTE},
      {1, 0, CMD_NXDIFLN, CMD_LNDN},
      {1, 0, CMD_FWINLT, CMD_FWINLT},
      {0, 1, CMD_FWINLT, CMD_FWINLTSKIP},
      {0, 1, CMD_FWINRTSKIP | COMMAND_FLAG_ROUTE, CMD_FWINRT | COMMAND_FLAG_ROUTE},
      {0, 1, CMD_LNDN, CMD_LNDN},
  };

  for (const Case &test : cases) {
    prefs.skipIdenticalLines = test.skipIdenticalLines;
    prefs.skipBlankBrailleWindows = test.skipBlankWindows;
    EXPECT_EQ(dispatchCommand(test.command), 1);
    EXPECT_EQ(takeCommands(), Commands{test.dispatched}) << std::hex << test.command;
  }
  prefs.skipIdenticalLines = 0;
  prefs.skipBlankBrailleWindows = 0;
}

TEST_F(CommandQueue, KeyContextOfTheTopHandler) {
  screenContext = 5;
  EXPECT_EQ(currentKeyContext(), 5);

  ASSERT_TRUE(pushCommandHandler("menu", KEY_CONTEXT_MENU, nullptr, nullptr, nullptr));
  EXPECT_EQ(currentKeyContext(), KEY_CONTEXT_MENU);
  ASSERT_TRUE(pushCommandHandler("plain", KEY_CONTEXT_DEFAULT, nullptr, nullptr, nullptr));
  // The default context defers to the screen, not to the menu handler underneath: only the top
  // handler counts.
  EXPECT_EQ(currentKeyContext(), 5);
  popCommandHandler();
  popCommandHandler();

  // No environment: nothing can be pushed, and the screen decides.
  popCommandEnvironments();
  EXPECT_EQ(pushCommandHandler("none", KEY_CONTEXT_MENU, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(popCommandHandler(), 0);
  EXPECT_EQ(popCommandEnvironment(), 0);
  EXPECT_EQ(currentKeyContext(), 5);
  screenContext = KEY_CONTEXT_DEFAULT;
}

TEST_F(CommandQueue, UnhandledCommandsAreOnlyLogged) {
  // This environment has no handlers. The command is logged as unhandled and is not passed on to
  // the environment below it.
  ASSERT_TRUE(pushCommandEnvironment("empty", nullptr, nullptr));
  CapturedStderr captured;
  queueCommand(CMD_ROUTE | 3);
  runQueuedCommands();
  EXPECT_EQ(captured.take(), "unhandled command: 0103\n");
  popCommandEnvironment();

  // Queued while no environment exists: kept, and run once there is one.
  popCommandEnvironments();
  queueCommand(CMD_TIME);
  runQueuedCommands();
  startCommandEnvironments();
  // This handler records into the fixture's list, so takeCommands shows whether the command
  // survived the time without an environment.
  ASSERT_TRUE(pushCommandHandler(
      "late", KEY_CONTEXT_DEFAULT,
      [](int command, void *data) {
        static_cast<Commands *>(data)->push_back(command);
        return 1;
      },
      nullptr, &commands));
  runQueuedCommands();
  EXPECT_EQ(takeCommands(), Commands{CMD_TIME});
}

// Handlers and hooks that change the stacks while a command executes.
struct Trace {
  std::vector<std::string> events;
  int popEnvironmentOn = -1;
  int popHandlersOn = -1;
  int handlersToPop = 0;
  bool pushOnFirst = false;
};

// Handlers and hooks are plain functions, and the hooks receive no data pointer, so they reach the
// current test's record through this global.
Trace *trace;

struct NamedHandler {
  std::string name;
  int answer;
};

int traceHandler(int command, void *data) {
  auto handler = static_cast<NamedHandler *>(data);
  trace->events.push_back(handler->name + " " + std::to_string(command));
  if (command == trace->popEnvironmentOn) popCommandEnvironment();
  if (command == trace->popHandlersOn && handler->name == "top") {
    for (int count = 0; count < trace->handlersToPop; ++count) popCommandHandler();
  }
  if (trace->pushOnFirst) {
    // Cleared before the push, so only one handler is added.
    trace->pushOnFirst = false;
    // Static because the handler stays on the stack after this call returns.
    static NamedHandler added{"added", 1};
    pushCommandHandler("added", KEY_CONTEXT_DEFAULT, traceHandler, nullptr, &added);
  }
  return handler->answer;
}

void traceDestroy(void *data) { trace->events.push_back("destroy " + static_cast<NamedHandler *>(data)->name); }

int tracePre() {
  trace->events.push_back("pre");
  // An arbitrary state that tracePost must receive back unchanged.
  return 42;
}

void tracePost(int state, int command, int handled) {
  trace->events.push_back("post " + std::to_string(state) + " " + std::to_string(command) + " " +
                          std::to_string(handled));
}

class CommandQueueHandlers : public CommandQueue {
 protected:
  void SetUp() override {
    CommandQueue::SetUp();
    trace = &record;
  }
  void TearDown() override {
    // The base runs first: destroying a handler that is still on the stack calls traceDestroy,
    // which needs the trace to be set.
    CommandQueue::TearDown();
    trace = nullptr;
  }

  void push(NamedHandler *handler) {
    ASSERT_TRUE(pushCommandHandler(handler->name.c_str(), KEY_CONTEXT_DEFAULT, traceHandler, traceDestroy, handler));
  }

  Trace record;
  // An answer of 0 declines a command and passes it down, so by default a command travels from top
  // through middle to bottom, which accepts it.
  NamedHandler bottom{"bottom", 1};
  NamedHandler middle{"middle", 0};
  NamedHandler top{"top", 0};
};

TEST_F(CommandQueueHandlers, EnvironmentPoppedInsideItsHandler) {
  ASSERT_TRUE(pushCommandEnvironment("mode", tracePre, tracePost));
  push(&bottom);
  push(&top);
  record.popEnvironmentOn = 1;

  queueCommand(1);
  queueCommand(2);
  runQueuedCommands();

  // Popping destroys the handlers from the top down. The bottom one would have accepted the
  // command but is gone before it is asked, so the command counts as not handled. The post hook
  // still runs, with the state 42 from the pre hook.
  EXPECT_EQ(record.events, (std::vector<std::string>{"pre", "top 1", "destroy top", "destroy bottom", "post 42 1 0"}));
  // The next command reaches the environment below.
  EXPECT_EQ(takeCommands(), Commands{2});
}

TEST_F(CommandQueueHandlers, PoppedHandlersAreNotAsked) {
  ASSERT_TRUE(pushCommandEnvironment("mode", nullptr, nullptr));
  push(&bottom);
  push(&middle);
  push(&top);

  // The top handler pops itself and the one below it, and declines.
  record.popHandlersOn = 1;
  record.handlersToPop = 2;
  queueCommand(1);
  runQueuedCommands();
  // After the top handler declines, the search goes on with what is still on the stack, so the
  // middle handler is skipped.
  EXPECT_EQ(record.events, (std::vector<std::string>{"top 1", "destroy top", "destroy middle", "bottom 1"}));

  // A handler pushed while a command executes sees the commands after it.
  record.events.clear();
  record.pushOnFirst = true;
  queueCommand(2);
  queueCommand(3);
  runQueuedCommands();
  // Command 2 is already with the bottom handler when the new one is pushed on top. Command 3
  // meets the new one first, which accepts it.
  EXPECT_EQ(record.events, (std::vector<std::string>{"bottom 2", "added 3"}));
}

}  // namespace
