// Replacing a preferences file through a temporary file and a rename.
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/datafile.h"
#include "core/file.h"
#include "core/log.h"
#include "tables/preferences/preferences_internal.h"

namespace {

mode_t newFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// A symbolic link stays: the file it leads to is what gets replaced, also
// when that file does not exist yet.
std::string followLinks(std::string path) {
  constexpr int maximumLinks = 40;
  for (int count = 0; count < maximumLinks; count += 1) {
    struct stat status;
    if (lstat(path.c_str(), &status) == -1 || !S_ISLNK(status.st_mode)) break;

    std::string contents(PATH_MAX, '\0');
    ssize_t length = readlink(path.c_str(), contents.data(), contents.size());
    if (length <= 0 || static_cast<size_t>(length) >= contents.size()) break;
    contents.resize(static_cast<size_t>(length));

    if (isAbsolutePath(contents.c_str())) {
      path = contents;
    } else {
      OwnedText directory(getPathDirectory(path.c_str()));
      OwnedText joined(directory ? joinTwoPaths(directory.get(), contents.c_str()) : nullptr);
      if (!joined) break;
      path = joined.get();
    }
  }
  return path;
}

void logOpenFailure(const std::string &path) {
  logPrintf(LOG_ERR, "cannot open file: %s: %s", path.c_str(), strerror(errno));
}

}  // namespace

PreferencesOutput::~PreferencesOutput() { discard(); }

void PreferencesOutput::discard() {
  if (stream_) {
    fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
  }
}

bool PreferencesOutput::open(const char *path) {
  OwnedText overrideCopy(findDataFileOverride(path, nullptr));
  std::string target = followLinks(overrideCopy ? overrideCopy.get() : path);

  struct stat status;
  if (stat(target.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) {
      target_ = target;
      stream_ = openFile(target.c_str(), "w", 0);
      return stream_ != nullptr;
    }
    mode_ = status.st_mode & 07777;
    if (openTemporary(target)) return true;
  } else {
    mode_ = newFileMode();
    OwnedText directory(getPathDirectory(target.c_str()));
    if (!directory) return false;
    if (ensureDirectory(directory.get()) && openTemporary(target)) return true;
  }

  // Like the data-file opener: a directory that cannot be written sends the
  // file to the primary override directory.
  if (errno != EACCES && errno != EROFS) {
    logOpenFailure(target);
    return false;
  }
  int error = errno;
  const char *primary = getPrimaryOverrideDirectory();
  if (primary && ensureDirectory(primary)) {
    OwnedText alternative(joinTwoPaths(primary, fileNameOfPath(target.c_str())));
    if (alternative && openTemporary(alternative.get())) return true;
    error = errno;
  }
  errno = error;
  logOpenFailure(target);
  return false;
}

bool PreferencesOutput::openTemporary(const std::string &target) {
  OwnedText directory(getPathDirectory(target.c_str()));
  if (!directory) return false;

  std::string pattern = std::string(directory.get()) + "/." + fileNameOfPath(target.c_str()) + ".XXXXXX";
  int descriptor = mkstemp(pattern.data());
  if (descriptor == -1) return false;

  FILE *stream = fdopen(descriptor, "w");
  if (!stream) {
    int error = errno;
    close(descriptor);
    unlink(pattern.c_str());
    errno = error;
    return false;
  }

  stream_ = stream;
  target_ = target;
  temporary_ = pattern;
  return true;
}

bool PreferencesOutput::commit() {
  if (!stream_) {
    errno = EBADF;
    return false;
  }

  bool written = fflush(stream_) == 0 && !ferror(stream_);
  int error = written ? 0 : errno;

  if (written && !temporary_.empty()) {
    if (fsync(fileno(stream_)) == -1 || fchmod(fileno(stream_), mode_) == -1) {
      written = false;
      error = errno;
    }
  }

  FILE *stream = stream_;
  stream_ = nullptr;
  if (fclose(stream) != 0 && written) {
    written = false;
    error = errno;
  }

  if (written && !temporary_.empty()) {
    if (rename(temporary_.c_str(), target_.c_str()) == 0) {
      temporary_.clear();
    } else {
      written = false;
      error = errno;
    }
  }

  if (!written) {
    discard();
    errno = error;
  }
  return written;
}
