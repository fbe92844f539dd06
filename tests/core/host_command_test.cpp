/*
 * Runs real shell commands through the host command functions and checks exit statuses, the
 * streams connected to the child, logging and forced termination. A test fills in a
 * HostCommandSetup after resetting it, launches the command, and gets the exit status directly or,
 * with the asynchronous flag, a process identifier that OwnedHostCommand then looks after. Stream
 * pointers in the setup refer to the caller's variables, which the launch sets to open streams or
 * to null. An asynchronous child is reaped by waiting or stopping after its streams have been
 * used.
 */
#include "core/host_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/captured_stream.h"
#include "tests/support/scratch.h"

namespace {

using testing::HasSubstr;

// Reaps a child within a bound, so that a fault shows as a failure rather
// than a hung test.
int reapWithin(OwnedHostCommand &child, std::chrono::seconds bound = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    // A result of -1 with EAGAIN means the child is still running; any other outcome, failure
    // included, is final and ends the polling.
    int status = child.wait(false);
    if (status >= 0 || errno != EAGAIN) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "child " << child.get() << " did not end";
  // Ends the child after the failure is recorded, so that it does not outlive the test.
  return child.stop();
}

std::string readLine(FILE *stream) {
  char buffer[256];
  // Gives an empty string at the end of the stream, which a blank line cannot be mistaken for
  // because fgets keeps the newline.
  return fgets(buffer, sizeof(buffer), stream) ? buffer : "";
}

TEST(HostCommand, GivesTheExitStatus) {
  struct Case {
    const char *script;
    int status;
  };
  // Death by a signal is reported the way a shell does it, as 128 plus the signal number: SIGTERM
  // is 15, so 143.
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"kill -TERM $$", 128 + SIGTERM},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.script);
    const char *arguments[] = {"/bin/sh", "-c", test.script, nullptr};
    EXPECT_EQ(runHostCommand(arguments), test.status);
  }
}

TEST(HostCommand, CommandsThatCannotStartGive255AndAreLogged) {
  ScratchDirectory scratch;
  std::string plain = scratch.write("plain", "#!/bin/sh\nexit 0\n");
  chmod(plain.c_str(), 0644);
  struct Case {
    std::string program;
    const char *logged;
  };
  const Case cases[] = {
      {scratch.file("missing"), "No such file"},
      {"sh", "No such file"},  // run as named, never looked up on PATH
      {scratch.path(), "Permission denied"},
      {plain, "Permission denied"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.program);
    // Starts out non-null so that the check for null below proves that the failed launch cleared
    // it.
    FILE *output = stdout;
    HostCommandSetup setup;
    resetHostCommandSetup(&setup);
    setup.standardOutput = &output;
    const char *arguments[] = {test.program.c_str(), "-x", nullptr};

    CapturedStderr captured;
    // A command may itself exit with 255, so the logged message is what tells a failed start
    // apart.
    EXPECT_EQ(launchHostCommand(arguments, &setup), 255);
    std::string logged = captured.take();
    EXPECT_THAT(logged, HasSubstr("cannot start host command: " + test.program + ": "));
    EXPECT_THAT(logged, HasSubstr(test.logged));
    EXPECT_EQ(output, nullptr);
  }
}

TEST(HostCommand, TalksToAnAsynchronousChildThroughItsStreams) {
  FILE *input = nullptr, *output = nullptr;
  HostCommandSetup setup;
  resetHostCommandSetup(&setup);
  setup.flags = HOST_COMMAND_ASYNCHRONOUS;
  setup.standardInput = &input;
  setup.standardOutput = &output;
  const char *arguments[] = {"/bin/sh", "-c", "while read -r line; do echo \"got $line\"; done; exit 7", nullptr};

  ASSERT_EQ(launchHostCommand(arguments, &setup), 0);
  OwnedHostCommand child(setup.processIdentifier);
  ASSERT_NE(input, nullptr);
  ASSERT_NE(output, nullptr);
  ASSERT_GT(child.get(), 0);

  // One request, one answer, while the child keeps running.
  for (std::string text : {"first", "second"}) {
    std::string line = text + "\n";
    // The line has to reach the child at once: if it stayed in the stream's buffer, the child
    // would not answer and the read below would block.
    ASSERT_TRUE(writeHostCommandInput(input, line.data(), line.size()));
    EXPECT_EQ(readLine(output), "got " + line);
  }

  // The child sees the end of its input only when no copy of the write end
  // survives in it.
  fclose(input);
  EXPECT_EQ(readLine(output), "");
  fclose(output);
  EXPECT_EQ(reapWithin(child), 7);
}

TEST(HostCommand, SynchronousChildReadsNoInputAndLeavesItsOutput) {
  // input starts as stdin so that a null afterwards shows it was reset: a synchronous child gets
  // no input stream. Its cat must meet the end of input immediately, or the launch would not
  // return.
  FILE *input = stdin, *output = nullptr, *error = nullptr;
  HostCommandSetup setup;
  resetHostCommandSetup(&setup);
  setup.standardInput = &input;
  setup.standardOutput = &output;
  setup.standardError = &error;
  const char *arguments[] = {"/bin/sh", "-c", "cat; echo out; echo oops >&2; exit 4", nullptr};

  EXPECT_EQ(launchHostCommand(arguments, &setup), 4);
  EXPECT_EQ(input, nullptr);
  ASSERT_NE(output, nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(readLine(output), "out\n");
  EXPECT_EQ(readLine(error), "oops\n");
  fclose(output);
  fclose(error);
}

TEST(HostCommand, WritingToAChildThatHasGoneFailsWithEpipe) {
  FILE *input = nullptr;
  HostCommandSetup setup;
  resetHostCommandSetup(&setup);
  setup.flags = HOST_COMMAND_ASYNCHRONOUS;
  setup.standardInput = &input;
  const char *arguments[] = {"/bin/sh", "-c", "read -r line; exit 0", nullptr};
  ASSERT_EQ(launchHostCommand(arguments, &setup), 0);
  OwnedHostCommand child(setup.processIdentifier);

  sigset_t maskBefore;
  // Passing no new set just reads the current mask.
  pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);

  // The child reads one line and ends in the middle of a long write.
  std::string text = "line\n" + std::string(1 << 20, 'x');
  errno = 0;
  // The text is over one megabyte, far more than a pipe usually holds, so the write is still under
  // way when the reader disappears.
  EXPECT_FALSE(writeHostCommandInput(input, text.data(), text.size()));
  EXPECT_EQ(errno, EPIPE);
  EXPECT_FALSE(writeHostCommandInput(input, "more\n", 5));
  EXPECT_EQ(errno, EPIPE);

  sigset_t pending, maskAfter;
  sigpending(&pending);
  pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter);
  // The write must neither leave a SIGPIPE waiting to be delivered later nor change whether the
  // caller blocks that signal.
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  EXPECT_EQ(sigismember(&maskAfter, SIGPIPE), sigismember(&maskBefore, SIGPIPE));

  fclose(input);
  EXPECT_EQ(reapWithin(child), 0);
}

TEST(HostCommand, StopEndsAChildEvenWhenItIgnoresTheRequest) {
  struct Case {
    const char *script;
    int status;
  };
  // exec turns the shell into sleep itself, so the signal hits the process being waited for. An
  // ignored signal stays ignored across exec, which leaves SIGKILL as the only way to end the
  // second child: 128 + 9 = 137.
  const Case cases[] = {
      {"echo ready; exec sleep 30", 128 + SIGTERM},
      {"trap '' TERM; echo ready; exec sleep 30", 128 + SIGKILL},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.script);
    FILE *output = nullptr;
    HostCommandSetup setup;
    resetHostCommandSetup(&setup);
    setup.flags = HOST_COMMAND_ASYNCHRONOUS;
    setup.standardOutput = &output;
    const char *arguments[] = {"/bin/sh", "-c", test.script, nullptr};
    ASSERT_EQ(launchHostCommand(arguments, &setup), 0);
    OwnedHostCommand child(setup.processIdentifier);
    // Waiting for this line makes sure the trap is in place before the child is asked to stop.
    EXPECT_EQ(readLine(output), "ready\n");

    EXPECT_EQ(child.wait(false), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(child.stop(), test.status);
    fclose(output);
  }
}

TEST(HostCommand, RefusesIdentifiersThatNameNoSingleChild) {
  CapturedStderr captured;
  // To the system calls for waiting and signalling, 0 and -1 stand for whole groups of processes,
  // so passing them on could reap or kill unrelated ones.
  for (int pid : {0, -1}) {
    EXPECT_EQ(waitHostCommand(pid, true), -1);
    EXPECT_EQ(stopHostCommand(pid), -1);
  }
  captured.take();
}

TEST(HostCommand, CommandLineForTheLogIsCutToItsBuffer) {
  char line[256];
  const char *twoArguments[] = {"prog", "-x", nullptr};
  formatHostCommandLine(line, sizeof(line), twoArguments);
  // A space precedes each argument, the first included.
  EXPECT_STREQ(line, " prog -x");

  std::string longArgument(200, 'a');
  const char *longArguments[] = {"prog", longArgument.c_str(), longArgument.c_str(), "tail", nullptr};
  formatHostCommandLine(line, sizeof(line), longArguments);
  std::string expected = " prog " + longArgument + " " + longArgument;
  // The expected text is 407 characters long, so the cut falls inside the second long argument:
  // 255 characters plus the terminator fill the buffer, and "tail" is never reached.
  EXPECT_EQ(std::string(line), expected.substr(0, 255));
}

}  // namespace
