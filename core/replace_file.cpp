// A file written through a temporary beside it and a rename.
#include "core/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// The links the kernel itself would follow before giving up (ELOOP).
constexpr int symbolicLinkLimit = 40;

std::string directoryOf(const std::string &path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string fileNameOf(const std::string &path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool resolveReplacementTarget(std::string &path) {
  for (int hops = 0; hops < symbolicLinkLimit; ++hops) {
    struct stat status;
    if (lstat(path.c_str(), &status) == -1 || !S_ISLNK(status.st_mode)) return true;

    char buffer[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), buffer, sizeof(buffer) - 1);
    if (length == -1) return false;
    const std::string link(buffer, static_cast<size_t>(length));
    path = link.front() == '/' ? link : directoryOf(path) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

namespace {

mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

int closeKeepingError(FILE *stream, int error) {
  const int result = std::fclose(stream);
  if (error) return error;
  return result == 0 ? 0 : errno;
}

}  // namespace

FileReplacement::~FileReplacement() { abandon(); }

FILE *FileReplacement::open(const char *path) {
  abandon();
  target_ = path;
  temporary_.clear();
  // No file has an empty name: fail as opening it would, rather than write
  // a temporary in the working directory that can never be put in place.
  if (target_.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  if (!resolveReplacementTarget(target_)) return nullptr;

  struct stat status;
  const bool exists = stat(target_.c_str(), &status) == 0;
  if (exists && !S_ISREG(status.st_mode)) {
    stream_ = std::fopen(target_.c_str(), "w");
    return stream_;
  }

  std::string name = directoryOf(target_) + "/." + fileNameOf(target_) + ".XXXXXX";
  const int descriptor = mkstemp(name.data());
  if (descriptor == -1) return nullptr;

  if (fchmod(descriptor, exists ? status.st_mode & 07777 : newFileMode()) == -1 ||
      !(stream_ = fdopen(descriptor, "w"))) {
    const int error = errno;
    close(descriptor);
    unlink(name.c_str());
    errno = error;
    return nullptr;
  }
  temporary_ = std::move(name);
  return stream_;
}

bool FileReplacement::commit() {
  if (!stream_) {
    errno = EBADF;
    return false;
  }
  FILE *stream = stream_;
  stream_ = nullptr;

  int error = 0;
  if (std::fflush(stream) != 0 || std::ferror(stream)) error = errno ? errno : EIO;
  if (!error && !temporary_.empty() && fsync(fileno(stream)) == -1) error = errno;
  error = closeKeepingError(stream, error);

  if (!temporary_.empty()) {
    if (!error && std::rename(temporary_.c_str(), target_.c_str()) == -1) error = errno;
    if (error) unlink(temporary_.c_str());
    temporary_.clear();
  }

  errno = error;
  return error == 0;
}

void FileReplacement::abandon() {
  if (stream_) {
    const int error = errno;
    std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    errno = error;
  }
  temporary_.clear();
}
