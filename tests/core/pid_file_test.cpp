#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "core/program.h"
#include "tests/support/captured_stream.h"
#include "tests/support/scratch.h"

namespace {

std::string line(int identifier) { return std::to_string(identifier) + "\n"; }

// An identifier that no process has: a child's, once it has been reaped.
int finishedProcess() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

class PidFile : public ::testing::Test {
 protected:
  void SetUp() override { savedMask_ = umask(022); }
  void TearDown() override { umask(savedMask_); }

  ScratchDirectory scratch_;
  std::string path_ = scratch_.file("vornix.pid");
  mode_t savedMask_;
};

TEST_F(PidFile, IsWrittenWhenMissingOrStale) {
  const int own = getpid();
  const std::string stale = std::to_string(finishedProcess());
  struct Case {
    const char *description;
    std::string content;  // absent file when "missing"
  } cases[] = {
      {"missing", "missing"},
      {"stale without line feed", stale},
      {"stale with line feed", stale + "\n"},
      {"garbage behind the number", "12abc"},
      {"empty", ""},
      {"not a number", "pid\n"},
      {"zero", "0\n"},
      {"negative", "-1\n"},
      {"out of range", "99999999999\n"},
      {"longer than read", std::string(40, ' ') + "77\n"},
  };
  for (const Case &c : cases) {
    unlink(path_.c_str());
    if (c.content != "missing") scratch_.write("vornix.pid", c.content);
    CapturedStderr captured;
    EXPECT_EQ(writePidFile(path_.c_str(), 0), 1) << c.description;
    EXPECT_EQ(readWholeFile(path_), line(own)) << c.description;
    EXPECT_EQ(captured.text(), "") << c.description;
  }

  struct stat status;
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(PidFile, NamingThisProcessAlreadyIsLeftAlone) {
  const int own = getpid();
  // Line ends the rewrite would not produce show that nothing was written.
  for (std::string content : {std::to_string(own), std::to_string(own) + "\r", std::to_string(own) + "\nold"}) {
    scratch_.write("vornix.pid", content);
    EXPECT_EQ(writePidFile(path_.c_str(), 0), 1) << content;
    EXPECT_EQ(readWholeFile(path_), content);
  }

  // An explicit identifier stands for this process.
  const int other = getppid();
  scratch_.write("vornix.pid", line(other));
  EXPECT_EQ(writePidFile(path_.c_str(), other), 1);
  EXPECT_EQ(readWholeFile(path_), line(other));
}

TEST_F(PidFile, AnotherRunningInstanceKeepsItsFile) {
  const int other = getppid();
  scratch_.write("vornix.pid", line(other));
  CapturedStderr captured;
  errno = 0;
  EXPECT_EQ(writePidFile(path_.c_str(), 0), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readWholeFile(path_), line(other));
  EXPECT_EQ(captured.text(), "instance already running: PID=" + std::to_string(other) + "\n");
}

TEST_F(PidFile, RefusesBadArgumentsAndUnopenablePaths) {
  EXPECT_EQ(writePidFile(path_.c_str(), -5), 0);
  EXPECT_EQ(access(path_.c_str(), F_OK), -1);
  EXPECT_EQ(writePidFile(nullptr, 0), 0);
  EXPECT_EQ(writePidFile("", 0), 0);

  std::string unreachable = scratch_.file("no/such/dir/vornix.pid");
  CapturedStderr captured;
  EXPECT_EQ(writePidFile(unreachable.c_str(), 0), 0);
  EXPECT_EQ(captured.text(), "cannot open process identifier file: " + unreachable + ": " + strerror(ENOENT) + "\n");
}

// Runs a call in a child that leads a process group of its own, so that a
// stray signal to "every process" or "my group" could only hit the child.
int exitStatusOfIsolated(const std::function<int()> &call) {
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    _exit(call());
  }
  int status;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(PidFile, CancelSignalsTheNamedProcess) {
  pid_t sleeper = fork();
  if (sleeper == 0) {
    pause();
    _exit(0);
  }
  scratch_.write("vornix.pid", line(sleeper));
  EXPECT_EQ(cancelProgramInstance(path_.c_str()), 1);
  int status;
  ASSERT_EQ(waitpid(sleeper, &status, 0), sleeper);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

  // Trailing white space after the number is accepted.
  scratch_.write("vornix.pid", std::to_string(finishedProcess()) + " more\n");
  EXPECT_EQ(cancelProgramInstance(path_.c_str()), 0);
}

TEST_F(PidFile, CancelNeverSignalsAGroupOrEveryProcess) {
  for (std::string content :
       {std::string("0\n"), std::string(" \n"), std::string(""), std::string("12abc\n"), std::string("-self\n")}) {
    int status = exitStatusOfIsolated([&] {
      std::string text = content == "-self\n" ? "-" + std::to_string(getpid()) + "\n" : content;
      scratch_.write("vornix.pid", text);
      return cancelProgramInstance(path_.c_str()) == 0 ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "content " << content;
  }
}

// A FIFO at the path has no writer: each call must come back with 0 instead
// of waiting in the open or the read. The calls run in a child with an alarm,
// so that a wait shows as a failure, not as a test that never ends.
TEST_F(PidFile, AFifoAtThePathIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0644), 0);
  for (bool cancel : {false, true}) {
    int status = exitStatusOfIsolated([&] {
      alarm(5);
      CapturedStderr captured;
      int result = cancel ? cancelProgramInstance(path_.c_str()) : writePidFile(path_.c_str(), 0);
      return result == 0 ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << (cancel ? "cancel" : "write");
  }
}

TEST_F(PidFile, CancelReportsAMissingFile) {
  CapturedStderr captured;
  EXPECT_EQ(cancelProgramInstance(path_.c_str()), 0);
  EXPECT_EQ(captured.text(), "pid file open error: " + path_ + ": " + strerror(ENOENT) + "\n");
}

}  // namespace
