// DATAFILE-PENDING: a stand-in for the data-file opener until the data-file
// engine is in the core; removed when it lands.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/file.h"

struct DataFile;

char *findDataFileOverride(const char *path, const DataFile *) {
  const char *const *directories = getOverrideDirectories();
  if (!directories) return nullptr;
  for (const char *const *directory = directories; *directory; directory += 1) {
    if (!**directory) continue;
    char *candidate = joinTwoPaths(*directory, fileNameOfPath(path));
    if (candidate && isRegularFile(candidate)) return candidate;
    free(candidate);
  }
  return nullptr;
}

FILE *openDataFileStream(const char *path, const char *mode, int optional, const DataFile *includer) {
  if (char *candidate = findDataFileOverride(path, includer)) {
    FILE *stream = openFile(candidate, mode, optional);
    free(candidate);
    return stream;
  }
  return openFile(path, mode, optional);
}
