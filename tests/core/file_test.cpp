/*
 * Exercises the file status, directory and file lock functions on real files below scratch
 * directories, checking return values, errno and the messages sent to standard error. The
 * directory tests follow paths from creation to the notices printed, and also cover the
 * process-wide working directory, HOME and the configurable directories, which have to be put back
 * or cleared between uses. The lock tests need a second process, since a process is never blocked
 * by its own record locks; child processes report back through their exit status or a pipe.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/directory.h"
#include "core/file_lock.h"
#include "core/file_status.h"
#include "tests/support/captured_stream.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

// Takes over a string allocated with malloc: it is copied and freed here, so callers can compare
// it without leaking. A null pointer becomes nullopt, which keeps "no path" distinct from an empty
// one.
std::optional<std::string> adopt(char *text) {
  if (!text) return std::nullopt;
  std::string copy(text);
  std::free(text);
  return copy;
}

std::size_t countOf(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count += 1;
  return count;
}

TEST(FileStatus, TellsObjectsApartWithEexistForTheWrongKind) {
  ScratchDirectory scratch;
  const std::string file = scratch.write("plain", "x");
  const std::string program = scratch.write("program", "#!/bin/sh\n");
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  const std::string fifo = scratch.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = scratch.file("missing");

  struct StatusCase {
    std::string path;
    bool exists, regular, executable, directory;
    int errnoWhenFalse;  // for the tests that fail
  };
  // An object of the wrong kind gives EEXIST, whereas a path that cannot be resolved keeps the
  // system's own error: ENOENT for a missing name, ENOTDIR when a plain file is used as a parent.
  const StatusCase cases[] = {
      {file, true, true, false, false, EEXIST},           {program, true, true, true, false, EEXIST},
      {scratch.path(), true, false, false, true, EEXIST}, {fifo, true, false, false, false, EEXIST},
      {missing, false, false, false, false, ENOENT},      {file + "/below", false, false, false, false, ENOTDIR},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(testPath(c.path.c_str()), c.exists);

    // Cleared first so that a value left by an earlier call cannot pass for the result of this
    // one.
    errno = 0;
    EXPECT_EQ(isRegularFile(c.path.c_str()), c.regular);
    if (!c.regular) {
      EXPECT_EQ(errno, c.errnoWhenFalse);
    }

    errno = 0;
    EXPECT_EQ(isDirectory(c.path.c_str()), c.directory);
    if (!c.directory) {
      EXPECT_EQ(errno, c.errnoWhenFalse);
    }

    // The scratch directory is the telling case: it can be searched, yet it must not count as an
    // executable file.
    EXPECT_EQ(isExecutableFile(c.path.c_str()), c.executable);
  }
}

TEST(Directories, EnsureCreatesEveryMissingParentWithANoticeEach) {
  ScratchDirectory scratch;
  fs::create_directory(scratch.file("a"));
  const std::string target = scratch.file("a/b/c");

  CapturedStderr captured;
  EXPECT_TRUE(ensureDirectory(target.c_str()));
  const std::string log = captured.take();

  EXPECT_TRUE(fs::is_directory(target));
  // Only b and c are missing, so the existing a must not be announced; the positions compared
  // below show that the parent was made before its child.
  EXPECT_EQ(countOf(log, "directory created: "), 2u) << log;
  const std::size_t parent = log.find("directory created: " + scratch.file("a/b") + "\n");
  const std::size_t child = log.find("directory created: " + target + "\n");
  ASSERT_NE(parent, std::string::npos) << log;
  ASSERT_NE(child, std::string::npos) << log;
  EXPECT_LT(parent, child);
  // umask can be read only by setting it, so the old mask is put back at once. With a mask of 022
  // the new directory has mode 0755, with 077 it has 0700.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat status;
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0755 & ~mask);

  // Already there: nothing to do and nothing to say.
  captured.take();
  EXPECT_TRUE(ensureDirectory(target.c_str()));
  EXPECT_EQ(captured.take(), "");
}

TEST(Directories, EnsureAndCreateReportWhatStandsInTheWay) {
  ScratchDirectory scratch;
  const std::string file = scratch.write("f", "x");

  struct FailureCase {
    std::string path;
    std::string message;
  };
  const FailureCase cases[] = {
      {file, "not a directory: " + file},
      {file + "/x/y", "cannot access directory: " + file + "/x/y: Not a directory"},
  };
  for (const auto &[path, message] : cases) {
    // Each round captures for itself, and that capture has ended before the one after the loop
    // begins.
    CapturedStderr captured;
    EXPECT_FALSE(ensureDirectory(path.c_str())) << path;
    EXPECT_NE(captured.take().find(message), std::string::npos) << message;
  }

  CapturedStderr captured;
  EXPECT_EQ(createDirectory(file.c_str()), 0);
  EXPECT_NE(captured.take().find("cannot create directory: " + file + ": File exists"), std::string::npos);
}

// Restores the working directory the test started in.
class WorkingDirectoryGuard {
 public:
  // Holds an open descriptor instead of a path, so the way back does not depend on the length or
  // name of the directory. If the open fails, the destructor restores nothing.
  WorkingDirectoryGuard() : descriptor_(open(".", O_RDONLY | O_DIRECTORY)) {}
  ~WorkingDirectoryGuard() {
    if (descriptor_ != -1) {
      EXPECT_EQ(fchdir(descriptor_), 0);
      close(descriptor_);
    }
  }

 private:
  int descriptor_;
};

TEST(Directories, WorkingDirectoryLongerThanTheFirstBuffer) {
  ScratchDirectory scratch;
  // Declared after scratch and therefore destroyed first: the process has left the deep directory
  // by the time scratch is destroyed.
  WorkingDirectoryGuard guard;

  // Deep enough that getcwd has to be asked again with larger buffers.
  fs::path deep = fs::canonical(scratch.path());
  // Twelve names of 60 characters, each with a separator, add 732 characters, while each single
  // name stays within the usual limit of 255. The path starts out canonical because getcwd reports
  // it without symbolic links.
  for (int level = 0; level < 12; level += 1) deep /= std::string(60, static_cast<char>('a' + level));
  fs::create_directories(deep);

  ASSERT_EQ(setWorkingDirectory(deep.c_str()), 1);
  EXPECT_EQ(adopt(getWorkingDirectory()), deep.string());

  const std::string missing = scratch.file("missing");
  CapturedStderr captured;
  EXPECT_EQ(setWorkingDirectory(missing.c_str()), 0);
  EXPECT_NE(captured.take().find("cannot set working directory: " + missing + ": No such file or directory"),
            std::string::npos);
}

TEST(Directories, HomeDirectoryOnlyWhenSetAndNotEmpty) {
  ScratchHome home;
  EXPECT_EQ(adopt(getHomeDirectory()), home.home());
  setenv("HOME", "", 1);
  // An empty HOME counts as unset, so callers never build a path from an empty prefix.
  EXPECT_EQ(adopt(getHomeDirectory()), std::nullopt);
  unsetenv("HOME");
  EXPECT_EQ(adopt(getHomeDirectory()), std::nullopt);
}

TEST(DirectorySettings, CreatedOnDemandAndEmptyMeansNone) {
  struct Setting {
    const char *name;
    void (*set)(const char *);
    const char *(*get)();
    char *(*make)(const char *);
  };
  const Setting settings[] = {
      {"writable", setWritableDirectory, getWritableDirectory, makeWritablePath},
      {"preferences", setPreferencesDirectory, getPreferencesDirectory, makePreferencesDirectoryPath},
  };

  for (const auto &setting : settings) {
    SCOPED_TRACE(setting.name);
    ScratchDirectory scratch;
    const std::string directory = scratch.file(std::string(setting.name) + "/inner");

    setting.set(nullptr);
    EXPECT_EQ(setting.get(), nullptr);
    EXPECT_EQ(adopt(setting.make("vornix.log")), std::nullopt);

    setting.set("");
    EXPECT_EQ(setting.get(), nullptr);

    setting.set(directory.c_str());
    CapturedStderr captured;
    // Both sides are char pointers, so this compares addresses: the setting hands back the very
    // pointer it was given. The string passed in must therefore outlive its use as a setting. The
    // call also creates both missing levels of the directory, and the notices about that are
    // dropped next.
    EXPECT_EQ(setting.get(), directory.c_str());
    captured.take();
    EXPECT_TRUE(fs::is_directory(directory));
    EXPECT_EQ(adopt(setting.make("vornix.log")), directory + "/vornix.log");

    // A file where the directory should be: no directory, so no path in it.
    const std::string blocked = scratch.write("blocked", "");
    setting.set(blocked.c_str());
    captured.take();
    EXPECT_EQ(adopt(setting.make("vornix.log")), std::nullopt);
    captured.take();

    // Clears the setting before the strings it points into go out of scope.
    setting.set(nullptr);
  }
}

// Runs the function in a child process (record locks belong to processes)
// and gives its exit status.
template <typename Function>
int inChild(Function function) {
  const pid_t child = fork();
  // _exit skips the exit handlers and stream flushing inherited from the test process, which would
  // otherwise run a second time in the child.
  if (child == 0) _exit(function());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The values double as exit statuses, so they have to fit in 0 to 255; inChild gives -1 for a
// child that did not exit normally.
enum ChildResult { LOCKED = 0, BUSY = 1, OTHER = 2 };

int attemptInChild(const std::string &path, int exclusive) {
  return inChild([&] {
    // The file is opened inside the child because a process loses its record locks on a file when
    // it closes any descriptor for it. Read and write access allows both kinds of lock.
    const int descriptor = open(path.c_str(), O_RDWR);
    if (attemptFileLock(descriptor, exclusive)) return LOCKED;
    return errno == EAGAIN ? BUSY : OTHER;
  });
}

TEST(FileLocks, ExclusiveAndSharedBetweenProcesses) {
  ScratchDirectory scratch;
  const std::string path = scratch.write("lock", "content");
  const int descriptor = open(path.c_str(), O_RDWR);
  ASSERT_NE(descriptor, -1);

  struct LockCase {
    int heldExclusive;
    int askedExclusive;
    int expected;
  };
  const LockCase cases[] = {
      {1, 1, BUSY},
      {1, 0, BUSY},
      {0, 1, BUSY},
      {0, 0, LOCKED},
  };
  for (const auto &[held, asked, expected] : cases) {
    SCOPED_TRACE(testing::Message() << "held " << held << " asked " << asked);
    ASSERT_EQ(attemptFileLock(descriptor, held), 1);
    EXPECT_EQ(attemptInChild(path, asked), expected);
    ASSERT_EQ(releaseFileLock(descriptor), 1);
    // An exclusive attempt succeeds only if the release left nothing behind. The child's own lock
    // vanishes when it exits, so the next round starts unlocked.
    EXPECT_EQ(attemptInChild(path, 1), LOCKED);
  }
  close(descriptor);
}

TEST(FileLocks, AcquireWaitsUntilTheHolderReleases) {
  ScratchDirectory scratch;
  const std::string path = scratch.write("lock", "content");
  const int descriptor = open(path.c_str(), O_RDWR);
  ASSERT_EQ(acquireFileLock(descriptor, 1), 1);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    const int own = open(path.c_str(), O_RDWR);
    const char result = acquireFileLock(own, 0) ? 'y' : 'n';
    _exit(write(ends[1], &result, 1) == 1 ? 0 : 1);
  }
  // With the parent's copy of the write end closed, a child that dies early ends the pipe, and
  // poll reports that instead of running into its time limit.
  close(ends[1]);

  pollfd waiting{ends[0], POLLIN, 0};
  // Silence for 200 ms is the sign that the child is blocked: it writes its byte only once
  // acquireFileLock has returned.
  EXPECT_EQ(poll(&waiting, 1, 200), 0) << "the child did not wait for the lock";
  ASSERT_EQ(releaseFileLock(descriptor), 1);
  ASSERT_EQ(poll(&waiting, 1, 10000), 1);
  char result = 0;
  EXPECT_EQ(read(ends[0], &result, 1), 1);
  EXPECT_EQ(result, 'y');

  int status = 0;
  waitpid(child, &status, 0);
  close(ends[0]);
  close(descriptor);
}

TEST(FileLocks, FailureOtherThanBusyIsLogged) {
  CapturedStderr captured;
  EXPECT_EQ(attemptFileLock(-1, 1), 0);
  // errno must still hold the cause after the message has been logged.
  EXPECT_EQ(errno, EBADF);
  EXPECT_NE(captured.take().find("fcntl[struct flock *] error"), std::string::npos);
}

}  // namespace
