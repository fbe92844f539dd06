// Creating directories, and the working and home directories.
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/allocated_path.h"
#include "core/directory.h"
#include "core/file_status.h"
#include "core/log.h"
#include "core/path.h"

using file_layer::AllocatedText;
using file_layer::allocateText;

int createDirectory(const char *path) {
  if (mkdir(path, 0755) == 0) return 1;
  logPrintf(LOG_WARNING, "%s: %s: %s", "cannot create directory", path, std::strerror(errno));
  return 0;
}

// Works up the path until a directory exists, then creates the missing levels on the way back: for
// /a/b/c with only /a present, /a/b is made before /a/b/c. Levels already made stay when a later
// one fails.
bool ensureDirectory(const char *path) {
  if (isDirectory(path)) return true;

  // isDirectory sets EEXIST itself when the path names something other than a directory.
  if (errno == EEXIST) {
    logPrintf(LOG_ERR, "not a directory: %s", path);
    return false;
  }

  if (errno != ENOENT) {
    logPrintf(LOG_ERR, "cannot access directory: %s: %s", path, std::strerror(errno));
    return false;
  }

  AllocatedText parent(getPathDirectory(path));
  if (!parent) return false;

  // "." and "/" are their own parents; recursing on them would never end.
  if (std::strcmp(parent.get(), path) != 0 && !ensureDirectory(parent.get())) return false;
  if (!createDirectory(path)) return false;

  logPrintf(LOG_NOTICE, "directory created: %s", path);
  return true;
}

char *getWorkingDirectory() {
  // Doubles the buffer from 256 bytes to 512, 1024 and so on while getcwd reports ERANGE; the
  // caller frees the result.
  for (std::size_t size = 0x100;; size *= 2) {
    AllocatedText buffer(static_cast<char *>(std::malloc(size)));
    if (!buffer) {
      logOutOfMemory();
      break;
    }

    if (getcwd(buffer.get(), size)) return buffer.release();

    // Freeing the buffer may change errno, which the test and the log below still need.
    const int error = errno;
    buffer.reset();
    errno = error;
    if (errno != ERANGE) {
      logErrnoFailure("getcwd");
      break;
    }
  }

  logPrintf(LOG_WARNING, "%s: %s", "cannot get working directory", std::strerror(errno));
  return nullptr;
}

int setWorkingDirectory(const char *path) {
  if (chdir(path) == 0) return 1;
  logPrintf(LOG_WARNING, "%s: %s: %s", "cannot set working directory", path, std::strerror(errno));
  return 0;
}

// Null when HOME is unset or empty.
char *getHomeDirectory() {
  const char *home = std::getenv("HOME");
  if (!home || !*home) return nullptr;
  return allocateText(home);
}
