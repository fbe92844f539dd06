#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/log.h"
#include "core/program.h"

char *getPlatformProgramPath() {
  for (size_t size = 256; size <= 0x10000; size *= 2) {
    char *buffer = static_cast<char *>(malloc(size));
    if (!buffer) return nullptr;
    ssize_t length = readlink("/proc/self/exe", buffer, size);
    if (length < 0) {
      free(buffer);
      return nullptr;
    }
    if (static_cast<size_t>(length) < size) {
      buffer[length] = 0;
      return buffer;
    }
    free(buffer);  // possibly cut: try again with more room
  }
  return nullptr;
}

int getProcessIdentifier() { return getpid(); }

// Identifiers of 0 or less name process groups or every process to kill, never
// one process, so they are never passed on.
bool testProcessIdentifier(int pid) {
  if (pid <= 0) return false;
  return kill(pid, 0) == 0 || errno == EPERM;
}

int cancelProcess(int pid) {
  if (pid <= 0) {
    errno = EINVAL;
    return 0;
  }
  return kill(pid, SIGTERM) == 0;
}

int registerAsService() {
  logFeatureUnavailable("service installation");
  return 0;
}

int unregisterAsService() {
  logFeatureUnavailable("service removal");
  return 0;
}
