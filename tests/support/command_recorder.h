#pragma once
// Tests that follow commands through the queue: the environments are
// started with one handler that records every command it is given, on the
// wait fixture's manual clock.
#include <vector>

#include "core/loop/wait.h"
#include "tables/commands/command_queue.h"
#include "tables/key/key_table.h"
#include "tests/support/wait_fixture.h"

class CommandRecorderFixture : public WaitFixture {
 protected:
  void SetUp() override {
    WaitFixture::SetUp();
    startCommandEnvironments();
    ASSERT_TRUE(pushCommandHandler("recorder", KEY_CONTEXT_DEFAULT, record, nullptr, this));
  }

  void TearDown() override {
    popCommandEnvironments();
    WaitFixture::TearDown();
  }

  // Runs every command queued so far: the execution alarm is due at once,
  // so one millisecond of waiting holds as many passes as there are
  // commands.
  void runQueuedCommands() { waitMilliseconds(1); }

  // The commands recorded since the last call.
  std::vector<int> takeCommands() {
    std::vector<int> taken;
    taken.swap(commands);
    return taken;
  }

  std::vector<int> commands;

 private:
  static int record(int command, void *data) {
    static_cast<CommandRecorderFixture *>(data)->commands.push_back(command);
    return 1;
  }
};
