// Tests of what a path names: anything, a regular file, an executable, a directory.
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "core/file_status.h"

namespace {

// True when the path names an object of the given type; another existing
// object gives false with errno EEXIST, a failed query leaves its errno.
bool isFileOfType(const char *path, mode_t type) {
  struct stat status;
  if (stat(path, &status) == -1) return false;
  if ((status.st_mode & S_IFMT) == type) return true;
  errno = EEXIST;
  return false;
}

}  // namespace

bool testPath(const char *path) { return access(path, F_OK) == 0; }

bool isRegularFile(const char *path) { return isFileOfType(path, S_IFREG); }

bool isExecutableFile(const char *path) { return isRegularFile(path) && access(path, X_OK) == 0; }

bool isDirectory(const char *path) { return isFileOfType(path, S_IFDIR); }
