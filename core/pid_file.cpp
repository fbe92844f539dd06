#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file_lock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/program.h"

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~FileDescriptor() {
    if (descriptor_ != -1) close(descriptor_);
  }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

class FileLock {
 public:
  explicit FileLock(int descriptor) : descriptor_(descriptor) {}
  ~FileLock() {
    if (held_) releaseFileLock(descriptor_);
  }
  FileLock(const FileLock &) = delete;
  FileLock &operator=(const FileLock &) = delete;
  // False only when locking failed on a platform that has locks.
  bool acquire() {
    held_ = acquireFileLock(descriptor_, 1);
    return held_ || errno == ENOSYS;
  }

 private:
  int descriptor_;
  bool held_ = false;
};

// The content names a process when it is a decimal number alone or followed
// by a line end; anything else (and a number out of range) does not.
bool scanProcessIdentifier(const char *text, int *identifier) {
  char *end;
  errno = 0;
  long number = strtol(text, &end, 10);
  if (end == text || errno == ERANGE || number < INT_MIN || number > INT_MAX) return false;
  if (*end && *end != '\n' && *end != '\r') return false;
  *identifier = static_cast<int>(number);
  return true;
}

bool rewritePidFile(int descriptor, int identifier) {
  if (lseek(descriptor, 0, SEEK_SET) == -1) {
    logErrnoFailure("lseek");
    return false;
  }
  if (ftruncate(descriptor, 0) == -1) {
    logErrnoFailure("ftruncate");
    return false;
  }

  char text[32];
  int length = formatString(text, sizeof(text), "%d\n", identifier);
  for (int written = 0; written < length;) {
    ssize_t count = write(descriptor, text + written, static_cast<size_t>(length - written));
    if (count <= 0) {
      if (count == 0) errno = EIO;
      if (errno == EINTR) continue;
      logErrnoFailure("write");
      return false;
    }
    written += static_cast<int>(count);
  }
  return true;
}

int checkPidFile(int descriptor, int identifier) {
  char text[32];
  ssize_t count = read(descriptor, text, sizeof(text));
  if (count == -1) {
    logErrnoFailure("read");
    return 0;
  }
  text[count < static_cast<ssize_t>(sizeof(text)) ? count : sizeof(text) - 1] = 0;

  int owner;
  if (scanProcessIdentifier(text, &owner)) {
    if (owner == identifier) return 1;
    // 0 or less names no single process: such a file is stale.
    if (owner > 0 && testProcessIdentifier(owner)) {
      logPrintf(LOG_ERR, "instance already running: PID=%d", owner);
      errno = EEXIST;
      return 0;
    }
  }
  return rewritePidFile(descriptor, identifier);
}

}  // namespace

int writePidFile(const char *path, int processIdentifier) {
  if (processIdentifier < 0) {
    errno = EINVAL;
    return 0;
  }
  if (processIdentifier == 0) processIdentifier = getProcessIdentifier();
  if (!path || !*path) return 0;

  // Without O_NONBLOCK a FIFO or a terminal at the path would hold the
  // program in the read forever; a regular file reads and writes as ever.
  FileDescriptor file(open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644));
  if (file.get() == -1) {
    logPrintf(LOG_WARNING, "%s: %s: %s", "cannot open process identifier file", path, strerror(errno));
    return 0;
  }

  int result = 0;
  int error;
  {
    FileLock lock(file.get());
    if (lock.acquire()) result = checkPidFile(file.get(), processIdentifier);
    error = errno;
  }
  // Releasing the lock and closing must not hide why the file was refused.
  errno = error;
  return result;
}

int cancelProgramInstance(const char *path) {
  // Opened without waiting, so that a FIFO nobody writes to cannot hold the
  // program in the open or the read.
  int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  FILE *file = descriptor == -1 ? nullptr : fdopen(descriptor, "r");
  if (!file) {
    int error = errno;
    if (descriptor != -1) close(descriptor);
    logPrintf(LOG_ERR, "%s: %s: %s", "pid file open error", path, strerror(error));
    return 0;
  }

  int result = 0;
  char line[256];
  if (fgets(line, sizeof(line), file)) {
    char *end;
    errno = 0;
    long number = strtol(line, &end, 10);
    bool complete = !*end || isspace(static_cast<unsigned char>(*end));
    if (end != line && complete && errno != ERANGE && number > 0 && number <= INT_MAX) {
      result = cancelProcess(static_cast<int>(number));
    }
  }
  fclose(file);
  return result;
}
