// Finding and opening a data file: a copy of the same file name in an
// override directory wins, include loops are refused, and a file being
// written gets the directories it needs.
#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/datafile/datafile.h"
#include "core/directory.h"
#include "core/file_status.h"
#include "core/log.h"
#include "core/owned.h"
#include "core/path.h"
#include "core/stream.h"

// Opening the path would read a file that is already being read by the
// includer or one of its includers.
static bool closesIncludeLoop(const char *path, const DataFile *includer) {
  if (!includer) return false;
  struct stat status;
  if (stat(path, &status) == -1) return false;
  for (const DataFile *file = includer; file; file = file->includingFile) {
    if (file->device == status.st_dev && file->inode == status.st_ino) return true;
  }
  return false;
}

char *findDataFileOverride(const char *path, const DataFile *includer) {
  const char *const *directories = getOverrideDirectories();
  if (!directories) return nullptr;

  const char *name = fileNameOfPath(path);
  for (const char *const *directory = directories; *directory; directory += 1) {
    if (!**directory) continue;
    OwnedText candidate(joinTwoPaths(*directory, name));
    if (!candidate) return nullptr;
    if (!closesIncludeLoop(candidate.get(), includer) && isRegularFile(candidate.get())) return candidate.release();
  }
  return nullptr;
}

FILE *openDataFileStream(const char *path, const char *mode, int optional, const DataFile *includer) {
  bool writing = *mode == 'w' || *mode == 'a';

  if (OwnedText candidate{findDataFileOverride(path, includer)}) return openFile(candidate.get(), mode, optional);

  if (closesIncludeLoop(path, includer)) {
    logPrintf(LOG_WARNING, "data file include loop: %s", path);
    errno = ENOENT;
    return nullptr;
  }

  FILE *stream = openFile(path, mode, optional);
  if (stream || !writing) return stream;

  if (errno == ENOENT) {
    OwnedText directory(getPathDirectory(path));
    if (directory && ensureDirectory(directory.get())) stream = openFile(path, mode, optional);
    if (stream) return stream;
  }

  if (errno == EACCES || errno == EROFS) {
    int error = errno;
    if (const char *primary = getPrimaryOverrideDirectory()) {
      if (ensureDirectory(primary)) {
        OwnedText alternative(joinTwoPaths(primary, fileNameOfPath(path)));
        if (alternative) return openFile(alternative.get(), mode, optional);
      }
    }
    errno = error;
  }
  return nullptr;
}
