// Opening, flushing and closing streams; plain descriptor reads and writes; pipes.
#include <fcntl.h>
#include <signal.h>

#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "core/file_descriptor.h"
#include "core/log.h"
#include "core/program.h"
#include "core/stream.h"

FILE *openFile(const char *path, const char *mode, int optional) {
  FILE *stream = std::fopen(path, mode);
  if (stream) {
    logPrintf(LOG_DEBUG, "file opened: %s fd=%d", path, fileno(stream));
  } else {
    // A missing optional file is normal; every other failure is worth seeing.
    const int level = optional && errno == ENOENT ? LOG_DEBUG : LOG_ERR;
    logPrintf(level, "cannot open file: %s: %s", path, std::strerror(errno));
  }
  return stream;
}

void flushStream(FILE *stream) {
  // The logger flushes standard error through here, so this must neither log
  // nor disturb errno; fsync fails harmlessly on pipes and terminals.
  const int error = errno;
  std::fflush(stream);
  const int fileDescriptor = fileno(stream);
  if (fileDescriptor != -1) fsync(fileDescriptor);
  errno = error;
}

void closeStream(FILE **variable) {
  if (*variable) {
    std::fclose(*variable);
    *variable = nullptr;
  }
}

namespace {

void closeStreamAction(void *data) { closeStream(static_cast<FILE **>(data)); }

}  // namespace

void registerStreamCloser(const char *name, FILE **variable) { addExitAction(name, closeStreamAction, variable); }

ssize_t readFileDescriptor(int fileDescriptor, void *buffer, size_t size) { return read(fileDescriptor, buffer, size); }

// A peer that has gone away gives EPIPE, never SIGPIPE: the signal would end
// the program for what is only a failed write. It is held back for the write,
// and one that the write raised is taken before the mask goes back.
ssize_t writeFileDescriptor(int fileDescriptor, const void *buffer, size_t size) {
  sigset_t pipeSignal, previous, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  if (sigprocmask(SIG_BLOCK, &pipeSignal, &previous) == -1) return write(fileDescriptor, buffer, size);
  bool alreadyPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;

  ssize_t written = write(fileDescriptor, buffer, size);
  int error = errno;
  if (written == -1 && error == EPIPE && !alreadyPending) {
    const struct timespec none = {0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &none) == -1 && errno == EINTR) {
    }
  }

  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

int makePipe(int *writeEnd, int *readEnd) {
  int ends[2];
  // No child may inherit an end: a program run meanwhile could write into a
  // pipe whose messages the loop would act on.
  if (pipe2(ends, O_CLOEXEC) == -1) {
    logErrnoFailure("pipe");
    return 0;
  }
  *readEnd = ends[0];
  *writeEnd = ends[1];
  return 1;
}
