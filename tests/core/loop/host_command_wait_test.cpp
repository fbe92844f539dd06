/*
 * Checks that stopping a child which ignores SIGTERM ends with SIGKILL, and that an alarm of the
 * event loop still fires while the stop is waiting.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "core/host_command.h"
#include "core/loop/alarm.h"
#include "tests/support/wait_fixture.h"

namespace {

using EventLoopHostCommand = RealTimeWaitFixture;

void setFlag(const AlarmNotice *notice) { *static_cast<bool *>(notice->data) = true; }

TEST_F(EventLoopHostCommand, StoppingALingeringChildKeepsTheLoopRunning) {
  FILE *output = nullptr;
  HostCommandSetup setup;
  resetHostCommandSetup(&setup);
  setup.flags = HOST_COMMAND_ASYNCHRONOUS;
  setup.standardOutput = &output;
  // An ignored signal stays ignored across exec, so sleep ignores TERM as well. The word ready is
  // printed after the trap is set, so the fgets below holds the test back until the child can no
  // longer die from TERM.
  const char *arguments[] = {"/bin/sh", "-c", "trap '' TERM; echo ready; exec sleep 30", nullptr};
  ASSERT_EQ(launchHostCommand(arguments, &setup), 0);
  char line[16];
  ASSERT_NE(fgets(line, sizeof(line), output), nullptr);

  bool fired = false;
  ASSERT_TRUE(addAlarmIn(nullptr, 50, setFlag, &fired));
  EXPECT_EQ(stopHostCommand(setup.processIdentifier), 128 + SIGKILL);
  EXPECT_TRUE(fired);
  fclose(output);
}

}  // namespace
