/*
 * Starts a child process, connects its standard streams to the FILE pointers the caller asked for
 * and collects its exit status. launchHostCommand makes the pipes; runCommand spawns the child,
 * opens the parent's ends and then either waits or hands back the process identifier. After an
 * asynchronous start the caller must collect the child through waitHostCommand or stopHostCommand,
 * or it stays a zombie. Pipe ends belong to FileDescriptor objects until a FILE takes them over.
 */
#include "core/host_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/format.h"
#include "core/log.h"
#include "core/loop/wait.h"

namespace {

// Owns one descriptor, with -1 for none: release gives it up unclosed, reset closes it and takes
// another.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Both ends of a stream's pipe; each is close-on-exec, so a child keeps only
// the end that is duplicated onto its standard stream.
struct StreamPipe {
  FileDescriptor parentEnd;
  FileDescriptor childEnd;
};

constexpr unsigned streamCount = 3;

// variable points at the setup's field, and that field is null unless the caller gave a place for
// the FILE.
bool isRequested(const HostCommandStream &stream) { return *stream.variable != nullptr; }

bool isInput(const HostCommandStream &stream) { return stream.flags & HOST_COMMAND_STREAM_INPUT; }

// Keeps pipe ends off descriptors 0 to 2, which the child's standard streams
// take; duplicating an end onto itself would leave it close-on-exec.
int moveAboveStandardStreams(int fd) {
  if (fd > STDERR_FILENO) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  // close may change errno, which prepareStream logs when the duplication failed.
  int error = errno;
  close(fd);
  errno = error;
  return moved;
}

bool prepareStream(const HostCommandStream &stream, StreamPipe &pipe) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) < 0) {
    logErrnoFailure("pipe");
    return false;
  }

  FileDescriptor readEnd, writeEnd;
  // Both ends move before either is checked, so neither original descriptor is left open without
  // an owner on failure.
  readEnd.reset(moveAboveStandardStreams(ends[0]));
  writeEnd.reset(moveAboveStandardStreams(ends[1]));
  if (!readEnd.valid() || !writeEnd.valid()) {
    logErrnoFailure("fcntl");
    return false;
  }

  // The child reads its standard input, so it gets the read end there and the write end for
  // output.
  if (isInput(stream)) {
    pipe.childEnd.reset(readEnd.release());
    pipe.parentEnd.reset(writeEnd.release());
  } else {
    pipe.childEnd.reset(writeEnd.release());
    pipe.parentEnd.reset(readEnd.release());
  }
  return true;
}

void finishStream(StreamPipe &pipe) {
  pipe.parentEnd.reset();
  pipe.childEnd.reset();
}

class SpawnFileActions {
 public:
  SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions &) = delete;
  SpawnFileActions &operator=(const SpawnFileActions &) = delete;
  posix_spawn_file_actions_t *get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Follows the shell's convention: exit code 3 stays 3, death by SIGTERM (15) gives 143.
int exitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

bool runCommand(const char *const *arguments, HostCommandStream *streams, StreamPipe *pipes, HostCommandSetup *setup,
                int &result) {
  if (!arguments || !arguments[0]) {
    logPrintf(LOG_ERR, "no host command to start");
    return false;
  }

  SpawnFileActions actions;
  // The entry with a null variable ends the list; the same index finds a stream's pipe.
  for (unsigned index = 0; streams[index].variable; index += 1) {
    if (!isRequested(streams[index])) continue;
    int error =
        posix_spawn_file_actions_adddup2(actions.get(), pipes[index].childEnd.get(), streams[index].fileDescriptor);
    if (error) {
      logSystemError(error, "posix_spawn_file_actions_adddup2");
      return false;
    }
  }

  pid_t child;
  // posix_spawn does not search PATH, so the first argument must be a path, and it returns its
  // error instead of setting errno.
  int error = posix_spawn(&child, arguments[0], actions.get(), nullptr, const_cast<char *const *>(arguments), environ);
  if (error) {
    logPrintf(LOG_ERR, "cannot start host command: %s: %s", arguments[0], strerror(error));
    return false;
  }

  bool asynchronous = setup->flags & HOST_COMMAND_ASYNCHRONOUS;
  bool connected = true;
  for (unsigned index = 0; streams[index].variable; index += 1) {
    HostCommandStream &stream = streams[index];
    if (!isRequested(stream)) continue;
    StreamPipe &pipe = pipes[index];
    // While the parent held a write end open, reading the child's output would never reach the
    // end.
    pipe.childEnd.reset();

    // Nobody could write to a child that is waited for before we return.
    if (isInput(stream) && !asynchronous) {
      pipe.parentEnd.reset();
      continue;
    }

    // On success the FILE owns the descriptor, so the pipe must let go of it or it would be closed
    // twice.
    if (connected && openHostCommandStream(&stream, pipe.parentEnd.get())) {
      pipe.parentEnd.release();
    } else {
      connected = false;
    }
  }

  // The child is already running here, so it must be stopped and reaped before failure is
  // reported.
  if (!connected) {
    for (unsigned index = 0; index < streamCount; index += 1) finishStream(pipes[index]);
    stopHostCommand(child);
    return false;
  }

  if (asynchronous) {
    setup->processIdentifier = child;
    result = 0;
    return true;
  }

  int status = waitHostCommand(child, true);
  if (status < 0) return false;
  result = status;
  return true;
}

}  // namespace

void resetHostCommandSetup(HostCommandSetup *setup) {
  setup->flags = 0;
  setup->standardInput = nullptr;
  setup->standardOutput = nullptr;
  setup->standardError = nullptr;
  setup->processIdentifier = 0;
}

// Each text gets a leading space: ls and -l add 3 characters each, so length goes to 3 and then 6.
// When a text is cut, length stops at size - 1, which leaves later rounds room for the terminator
// alone.
void formatHostCommandLine(char *buffer, size_t size, const char *const *arguments) {
  if (size == 0) return;
  buffer[0] = 0;
  size_t length = 0;
  for (const char *const *argument = arguments; argument && *argument; argument += 1) {
    int added = formatString(buffer + length, size - length, " %s", *argument);
    if (added > 0) length = std::min(length + static_cast<size_t>(added), size - 1);
  }
}

bool openHostCommandStream(HostCommandStream *stream, int fd) {
  FILE *file = fdopen(fd, (stream->flags & HOST_COMMAND_STREAM_INPUT) ? "w" : "r");
  if (!file) {
    logErrnoFailure("fdopen");
    return false;
  }
  **stream->variable = file;
  return true;
}

int launchHostCommand(const char *const *arguments, HostCommandSetup *setup) {
  // A failure to start looks the same as a command that exits with 255.
  int result = 255;
  HostCommandSetup defaultSetup;
  if (!setup) {
    resetHostCommandSetup(&defaultSetup);
    setup = &defaultSetup;
  }

  char line[256];
  formatHostCommandLine(line, sizeof(line), arguments);
  logPrintf(LOG_DEBUG, "starting host command:%s", line);

  HostCommandStream streams[streamCount + 1] = {
      {&setup->standardInput, STDIN_FILENO, HOST_COMMAND_STREAM_INPUT},
      {&setup->standardOutput, STDOUT_FILENO, 0},
      {&setup->standardError, STDERR_FILENO, 0},
      {nullptr, -1, 0},
  };
  StreamPipe pipes[streamCount];

  for (unsigned index = 0; streams[index].variable; index += 1) {
    HostCommandStream &stream = streams[index];
    if (!isRequested(stream)) continue;
    **stream.variable = nullptr;
    if (!prepareStream(stream, pipes[index])) return result;
  }

  if (!runCommand(arguments, streams, pipes, setup, result)) {
    for (unsigned index = 0; streams[index].variable; index += 1) {
      HostCommandStream &stream = streams[index];
      if (!isRequested(stream)) continue;
      finishStream(pipes[index]);
      // Every requested variable was cleared before runCommand, so a FILE found here was opened by
      // this call.
      if (FILE *file = **stream.variable) {
        fclose(file);
        **stream.variable = nullptr;
      }
    }
    result = 255;
  }
  return result;
}

int runHostCommand(const char *const *arguments) { return launchHostCommand(arguments, nullptr); }

// Writing to a pipe whose reader has gone raises SIGPIPE, which by default would end the program;
// holding it blocked turns that into a false result with errno kept.
bool writeHostCommandInput(FILE *stream, const char *text, size_t length) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t previousMask;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);

  // A SIGPIPE that was pending before is not ours to discard.
  sigset_t pending;
  sigpending(&pending);
  bool alreadyPending = sigismember(&pending, SIGPIPE);

  // The flush makes a write error appear here, while the signal is still blocked.
  bool written = fwrite(text, 1, length, stream) == length && fflush(stream) == 0;
  int error = errno;

  // The signal must be discarded before the old mask returns, or it would be delivered then.
  if (!alreadyPending) {
    const timespec noWait = {0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &noWait) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  errno = error;
  return written;
}

// Returns the exit status or -1; without block, -1 with errno EAGAIN means the child still runs. A
// child's status can be collected only once.
int waitHostCommand(int processIdentifier, bool block) {
  // waitpid would take any child for these.
  if (processIdentifier <= 0) {
    errno = EINVAL;
    logErrnoFailure("waitpid");
    return -1;
  }

  int status;
  pid_t ended;
  do {
    ended = waitpid(processIdentifier, &status, block ? 0 : WNOHANG);
  } while (ended < 0 && errno == EINTR);

  if (ended < 0) {
    logErrnoFailure("waitpid");
    return -1;
  }
  if (ended == 0) {
    errno = EAGAIN;
    return -1;
  }
  return exitStatusOf(status);
}

// Asks with SIGTERM, polls up to 50 times with waits of 10 milliseconds, then uses SIGKILL. A
// child killed that way gives 137.
int stopHostCommand(int processIdentifier) {
  // kill would signal a whole process group for these.
  if (processIdentifier <= 0) {
    errno = EINVAL;
    logErrnoFailure("kill");
    return -1;
  }

  if (kill(processIdentifier, SIGTERM) < 0) {
    logErrnoFailure("kill");
    return -1;
  }

  // A child that ignores the request must not hang the program.
  constexpr int gracePeriodMilliseconds = 500;
  constexpr int pollMilliseconds = 10;
  for (int waited = 0; waited < gracePeriodMilliseconds; waited += pollMilliseconds) {
    int status = waitHostCommand(processIdentifier, false);
    if (status >= 0 || errno != EAGAIN) return status;
    // The loop keeps serving alarms and descriptors while the child ends.
    waitMilliseconds(pollMilliseconds);
  }

  kill(processIdentifier, SIGKILL);
  return waitHostCommand(processIdentifier, true);
}

// Keeps the identifier only while the child still runs; once it is reaped, the system may give the
// number to another process.
int OwnedHostCommand::wait(bool block) {
  const int status = waitHostCommand(processIdentifier_, block);
  if (status >= 0 || errno != EAGAIN) processIdentifier_ = 0;
  return status;
}
