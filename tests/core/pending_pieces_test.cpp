// Weak stand-ins for file, string and shared-object functions that the core
// tests need before those modules are linked in. Any real definition that is
// linked wins over these; delete this file once all of them are in the core.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/shared_object.h"
#include "core/strings.h"

#define STAND_IN __attribute__((weak))

STAND_IN bool isAbsolutePath(const char *path) {
  // The cast is needed because isalpha is undefined for negative char values. Empty text stops at
  // its terminator, so path[1] is read only after a letter.
  return path[0] == '/' || (isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':');
}

STAND_IN const char *fileNameOfPath(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Works by comparing pointers: fileNameOfPath returns the start of the path itself when there is
// no slash, and a later position otherwise.
STAND_IN bool hasDirectoryPart(const char *path) { return fileNameOfPath(path) != path; }

STAND_IN char *getPathDirectory(const char *path) {
  std::string text = path;
  while (!text.empty() && text.back() == '/') text.pop_back();
  // For "a//b" the last slash is at index 2, so the text up to it is "a//", and dropping the
  // surplus slashes leaves "a". The caller frees the result.
  size_t slash = text.rfind('/');
  if (slash == std::string::npos) return strdup(".");
  std::string directory = text.substr(0, slash + 1);
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return strdup(directory.c_str());
}

STAND_IN char *joinTwoPaths(const char *directory, const char *name) {
  std::string joined = name ? name : "";
  // A name that starts with a slash replaces the directory, and a null or empty directory leaves
  // the name as it is. With an empty name no slash is added, so "a" and "" give "a".
  if (!(name && *name == '/') && directory && *directory) {
    std::string front = directory;
    if (!joined.empty() && front.back() != '/') front += '/';
    joined = front + joined;
  }
  return strdup(joined.c_str());
}

STAND_IN bool isExecutableFile(const char *path) {
  struct stat status;
  if (stat(path, &status) == -1) return false;
  if (!S_ISREG(status.st_mode)) {
    // stat succeeded and set no error, so errno is filled in here for a caller that reports why a
    // directory or device was refused.
    errno = EEXIST;
    return false;
  }
  return access(path, X_OK) == 0;
}

// Given a null buffer and size 0, getcwd allocates the text itself on glibc and similar systems.
// The caller frees it, and gets null when the directory has no path.
STAND_IN char *getWorkingDirectory() { return getcwd(nullptr, 0); }

STAND_IN int acquireFileLock(int fileDescriptor, int exclusive) {
  // Zeroed start and length make the lock cover the whole file, however far it grows.
  struct flock lock = {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  // F_SETLKW waits until the lock is free. These locks belong to the process, so they do not keep
  // two parts of the same process apart. A shared lock needs a descriptor open for reading, an
  // exclusive one a descriptor open for writing.
  return fcntl(fileDescriptor, F_SETLKW, &lock) != -1;
}

STAND_IN int releaseFileLock(int fileDescriptor) {
  struct flock lock = {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fileDescriptor, F_SETLK, &lock) != -1;
}

STAND_IN void flushStream(FILE *stream) {
  fflush(stream);
  // fflush must come first: it hands the buffered text to the kernel, and fsync can only push out
  // what the kernel already has.
  fsync(fileno(stream));
}

static const char *standInWritableDirectory = "";
// Keeps the pointer and not a copy, so the text must outlive later makeWritablePath calls. Those
// return null while the directory is empty.
STAND_IN void setWritableDirectory(const char *path) { standInWritableDirectory = path; }
STAND_IN char *makeWritablePath(const char *name) {
  return *standInWritableDirectory ? joinTwoPaths(standInWritableDirectory, name) : nullptr;
}

STAND_IN int replaceStringSetting(char **setting, const char *value) {
  // The copy is made before the old text is freed, so value may point into the current setting. A
  // null value clears it.
  char *copy = value ? strdup(value) : nullptr;
  free(*setting);
  *setting = copy;
  return 1;
}

STAND_IN StringArray splitText(const char *text, char delimiter, int *count) {
  std::vector<std::string> parts;
  // Null or empty text gives no parts at all, but empty parts between or after delimiters are
  // kept: "a,,b" gives three and "a," gives two.
  if (text && *text) {
    std::string whole = text;
    for (size_t start = 0;;) {
      size_t at = whole.find(delimiter, start);
      // For the last part the position is npos, and substr cuts the oversized length down to the
      // end of the text.
      parts.push_back(whole.substr(start, at - start));
      if (at == std::string::npos) break;
      start = at + 1;
    }
  }
  // The extra zeroed slot is the null that ends the array, on which freeStringArray relies.
  auto array = static_cast<char **>(calloc(parts.size() + 1, sizeof(char *)));
  for (size_t index = 0; index < parts.size(); index += 1) array[index] = strdup(parts[index].c_str());
  *count = static_cast<int>(parts.size());
  return array;
}

STAND_IN void freeStringArray(StringArray array) {
  if (!array) return;
  for (char **element = array; *element; element += 1) free(*element);
  free(array);
}

// Reports that no symbol was found and leaves the second argument untouched.
STAND_IN const char *findProgramSymbol(const void *, unsigned *) { return nullptr; }
