/*
 * Checks the exit action list, the search for the program's path, the anchoring of install
 * settings and the process helpers, using real files and real child processes. The exit list,
 * programPath and programName are global to the test process, so the tests that depend on them
 * drain the list with runExitActions() first. Exit actions report through ranActions, whose order
 * is then compared. Path tests build a scratch tree and stand in it for their own duration, and
 * messages are read back by capturing standard error.
 */
#include "core/program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "tests/support/captured_stream.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

// Holds the labels in the order in which the actions ran. It is global because an action receives
// nothing but its data pointer.
std::vector<std::string> ranActions;

// The data must be a null-terminated string, since it is copied into a std::string.
void recordAction(void *data) { ranActions.push_back(static_cast<const char *>(data)); }

// Changes the exit list while runExitActions() is working through it.
void registerLateAction(void *data) {
  recordAction(data);
  addExitAction("late", recordAction, const_cast<char *>("late"));
}

// Starts every test with an empty exit list, whatever ran before it.
class ExitActions : public ::testing::Test {
 protected:
  // Drains before clearing: a leftover recordAction would otherwise add its label to the next
  // test's list.
  void SetUp() override {
    runExitActions();
    ranActions.clear();
  }
};

// The run takes c, unnamed and b from the newest end. While b runs it adds late, which is then the
// newest entry and so comes before a, the oldest.
TEST_F(ExitActions, RunNewestFirstIncludingThoseAddedWhileRunning) {
  addExitAction("a", recordAction, const_cast<char *>("a"));
  addExitAction("b", registerLateAction, const_cast<char *>("b"));
  // A null name is accepted and does not change the action's place in the order.
  addExitAction(nullptr, recordAction, const_cast<char *>("unnamed"));
  addExitAction("c", recordAction, const_cast<char *>("c"));

  runExitActions();
  EXPECT_EQ(ranActions, (std::vector<std::string>{"c", "unnamed", "b", "late", "a"}));

  // The list is empty now: a second run finds nothing.
  runExitActions();
  EXPECT_EQ(ranActions.size(), 5u);
}

TEST_F(ExitActions, FreeAtExitFreesTheValueAndClearsTheVariable) {
  void *value = malloc(16);
  void *nothing = nullptr;
  // The address of the variable is registered, not its value, so both variables must live until
  // runExitActions() has written null to them. A variable that already holds null is accepted.
  freeAtExit("value", &value);
  freeAtExit("nothing", &nothing);
  runExitActions();
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(nothing, nullptr);
}

TEST_F(ExitActions, PopTheProgramPrefixLast) {
  CapturedStderr captured;
  // The prefix is pushed before the action is added, so newest-first order runs the action while
  // "tool: " is still in force. By the time "done" is logged the prefix has gone.
  pushLogPrefix("tool");
  addExitAction(
      "speaks", [](void *) { logPrintf(LOG_NOTICE, "closing"); }, nullptr);
  runExitActions();
  logPrintf(LOG_NOTICE, "done");
  EXPECT_EQ(captured.text(), "tool: closing\ndone\n");
}

// Changes the working directory for one scope. The old one is saved in the initialiser list,
// before the body moves away, and the destructor goes back to it.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string &path) : saved_(fs::current_path()) { fs::current_path(path); }
  ~WorkingDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// Sets the mode with chmod after writing, so the result does not depend on the umask.
std::string writeProgram(const ScratchDirectory &scratch, const std::string &name, bool executable) {
  std::string path = scratch.write(name, "#!/bin/sh\n");
  chmod(path.c_str(), executable ? 0755 : 0644);
  return path;
}

TEST(ProgramPath, PathElementsAreTriedInOrderWithAnEmptyOneAsTheWorkingDirectory) {
  struct Case {
    const char *description;
    std::vector<std::pair<std::string, bool>> programs;  // path below the scratch tree, executable
    std::vector<std::string> directories;
    const char *path;  // "@" stands for the scratch tree
    // A null pointer means that nothing may be found. "./tool" has no "@" and is compared as it
    // stands: a match in the working directory stays relative.
    const char *expected;
  } cases[] = {
      {"first element wins",
       {{"bin/tool", true}, {"cwd/tool", true}, {"usr/bin/tool", true}},
       {},
       "@/bin::@/usr/bin",
       "@/bin/tool"},
      {"empty element before the last", {{"cwd/tool", true}, {"usr/bin/tool", true}}, {}, "@/bin::@/usr/bin", "./tool"},
      {"last element", {{"usr/bin/tool", true}}, {}, "@/bin::@/usr/bin", "@/usr/bin/tool"},
      {"not executable, a directory",
       {{"bin/tool", false}, {"usr/bin/tool", true}},
       {"cwd/tool"},
       "@/bin:@/usr/bin",
       "@/usr/bin/tool"},
      {"no match falls back to the working directory", {{"cwd/tool", true}}, {}, "@/bin:@/usr/bin", "./tool"},
      {"unset PATH tries the working directory", {{"cwd/tool", true}}, {}, nullptr, "./tool"},
      {"nothing at all", {{"bin/tool", false}}, {}, "@/bin", nullptr},
  };

  for (const Case &c : cases) {
    ScratchDirectory scratch;
    fs::create_directories(scratch.file("cwd"));
    for (const auto &[name, executable] : c.programs) writeProgram(scratch, name, executable);
    for (const std::string &name : c.directories) fs::create_directories(scratch.file(name));

    auto expand = [&](const char *text) {
      std::string expanded = text;
      // Searches from the front again after each replacement, so the scratch path itself must not
      // contain "@", or the loop would not end.
      for (size_t at; (at = expanded.find('@')) != std::string::npos;) expanded.replace(at, 1, scratch.path());
      return expanded;
    };

    // Declared after the scratch directory and so destroyed before it: the process leaves the tree
    // before the tree's own object goes.
    WorkingDirectory cwd(scratch.file("cwd"));
    std::string path = c.path ? expand(c.path) : "";
    // An unset PATH is passed as a null pointer, which is a different case from an empty string.
    char *found = findProgramOnPath("tool", c.path ? path.c_str() : nullptr);
    if (c.expected) {
      ASSERT_NE(found, nullptr) << c.description;
      EXPECT_EQ(found, expand(c.expected)) << c.description;
    } else {
      EXPECT_EQ(found, nullptr) << c.description;
    }
    // The result is heap memory that belongs to the caller; free() accepts the null of the last
    // case.
    free(found);
  }
}

TEST(ProgramPath, RelativePathsAreMadeAbsolute) {
  ScratchDirectory scratch;
  writeProgram(scratch, "sub/tool", true);
  WorkingDirectory cwd(scratch.path());
  // Read back after the change instead of using scratch.path(), because the system reports the
  // directory with symbolic links resolved.
  std::string here = fs::current_path().string();

  char *resolved = absoluteProgramPath("sub/./tool");
  ASSERT_NE(resolved, nullptr);
  EXPECT_EQ(resolved, here + "/sub/tool");
  free(resolved);

  // realpath cannot resolve what is missing: the working directory is joined.
  CapturedStderr captured;
  char *joined = absoluteProgramPath("sub/missing");
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(joined, here + "/sub/missing");
  EXPECT_EQ(captured.text(), "realpath error 2: " + std::string(strerror(ENOENT)) + ".\n");
  free(joined);
}

TEST(ProgramPath, StartProgramNamesTheRunningProgramAndPrefixesItsMessages) {
  runExitActions();
  char name[] = "core_tests";
  char *arguments[] = {name, nullptr};
  startProgram(1, arguments);

  EXPECT_EQ(fs::path(programPath), fs::canonical("/proc/self/exe"));
  EXPECT_EQ(std::string(programName), fs::path(programPath).filename().string());
  // Compares addresses, not text: programName must point at the last component inside
  // programPath's own buffer, so it is valid only as long as that buffer is.
  EXPECT_EQ(programName, programPath + strlen(programPath) - strlen(programName));
  {
    CapturedStderr captured;
    logPrintf(LOG_NOTICE, "started");
    EXPECT_EQ(captured.text(), std::string(programName) + ": started\n");
  }

  // The exit actions undo startProgram(): the path goes back to null and the message prefix is
  // removed.
  runExitActions();
  EXPECT_EQ(programPath, nullptr);
  CapturedStderr captured;
  logPrintf(LOG_NOTICE, "stopped");
  EXPECT_EQ(captured.text(), "stopped\n");
}

class InstallPath : public ::testing::Test {
 protected:
  // A fresh program directory is found from the program path of each test.
  void anchor(const char *program) {
    // The drain comes before the assignment because exit actions left by startProgram() set
    // programPath to null.
    runExitActions();
    programPath = program;
  }
  void TearDown() override {
    runExitActions();
    programPath = nullptr;
  }
};

// A relative setting is joined to the directory of the program without tidying "..", an absolute
// one stays as it is, and an empty one becomes the directory itself.
TEST_F(InstallPath, SettingsAreAnchoredToTheProgramDirectory) {
  anchor("/opt/x/bin/vornix-ktb");
  struct Case {
    const char *setting;
    const char *expected;
  } cases[] = {
      {"../etc/vornix", "/opt/x/bin/../etc/vornix"},
      {"/usr/share/vornix", "/usr/share/vornix"},
      {"", "/opt/x/bin"},
  };
  CapturedStderr captured;
  for (const Case &c : cases) {
    // The setting is a heap copy because anchorInstallPath() gets its address and may leave a
    // different string there, which the test then frees.
    char *setting = strdup(c.setting);
    EXPECT_EQ(anchorInstallPath(&setting), 1) << c.setting;
    EXPECT_STREQ(setting, c.expected);
    free(setting);
  }
  EXPECT_EQ(captured.text(), "");
}

TEST_F(InstallPath, RelativeProgramDirectoryIsAProblem) {
  anchor("bin/tool");
  char *setting = strdup("tables");
  CapturedStderr captured;
  EXPECT_EQ(anchorInstallPath(&setting), 0);
  // The joined path is stored even though the call reports failure, so the caller still has one
  // string to free.
  EXPECT_STREQ(setting, "bin/tables");
  EXPECT_EQ(captured.text(), "install path not absolute: bin/tables\n");
  free(setting);
}

// The child waits in pause() until a signal ends it. It must leave through _exit(), so that it
// never goes on to run the parent's tests or flush its buffers.
pid_t startSleeper() {
  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  return child;
}

TEST(ProcessOperations, TestAndCancelRealProcessesOnly) {
  EXPECT_EQ(getProcessIdentifier(), getpid());
  EXPECT_TRUE(testProcessIdentifier(getpid()));
  // To kill(), 0 means the caller's process group and -1 every process it may signal, so neither
  // counts as a single process.
  EXPECT_FALSE(testProcessIdentifier(0));
  EXPECT_FALSE(testProcessIdentifier(-1));

  errno = 0;
  EXPECT_EQ(cancelProcess(0), 0);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(cancelProcess(-1), 0);

  pid_t child = startSleeper();
  ASSERT_GT(child, 0);
  EXPECT_TRUE(testProcessIdentifier(child));
  EXPECT_EQ(cancelProcess(child), 1);
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // This holds only after waitpid(): an ended child that has not been reaped keeps its identifier
  // and would still be found.
  EXPECT_FALSE(testProcessIdentifier(child));
}

TEST(ProcessOperations, ServicesAreNotSupported) {
  CapturedStderr captured;
  EXPECT_EQ(registerAsService(), 0);
  EXPECT_EQ(unregisterAsService(), 0);
  EXPECT_EQ(captured.text(), "feature not supported: service installation\nfeature not supported: service removal\n");
}

}  // namespace
