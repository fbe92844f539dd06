// Opening, flushing and closing streams; plain descriptor reads and writes; pipes.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "core/file_descriptor.h"
#include "core/stream.h"
#include "core/log.h"
#include "core/program.h"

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

ssize_t writeFileDescriptor(int fileDescriptor, const void *buffer, size_t size) {
  return write(fileDescriptor, buffer, size);
}

int makePipe(int *writeEnd, int *readEnd) {
  int ends[2];
  if (pipe(ends) == -1) {
    logErrnoFailure("pipe");
    return 0;
  }
  *readEnd = ends[0];
  *writeEnd = ends[1];
  return 1;
}
