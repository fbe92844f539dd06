// A file written through a temporary beside it and a rename.
#include "core/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/log.h"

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

// The file's owner and group, as far as the process may give them: another
// owner takes privilege, a group of the caller's own does not. What cannot
// be kept is no reason to refuse the write.
void keepOwnerAndGroup(int descriptor, const struct stat &status) {
  struct stat created;
  if (fstat(descriptor, &created) == -1) return;
  if (created.st_uid == status.st_uid && created.st_gid == status.st_gid) return;
  if (fchown(descriptor, status.st_uid, status.st_gid) == 0) return;
  if (created.st_gid != status.st_gid && fchown(descriptor, static_cast<uid_t>(-1), status.st_gid) == 0) return;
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
  refusingDirectory_.clear();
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

  const std::string directory = directoryOf(target_);
  std::string name = directory + "/." + fileNameOf(target_) + ".XXXXXX";
  const int descriptor = mkstemp(name.data());
  if (descriptor == -1) {
    // A missing directory is the file's own failure: it cannot be opened.
    if (errno != ENOENT && errno != ENOTDIR) refusingDirectory_ = directory;
    return nullptr;
  }

  // Owner and group first, as changing them may clear the set-ID bits.
  if (exists) keepOwnerAndGroup(descriptor, status);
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

bool logRefusingDirectory(const FileReplacement &replacement) {
  const char *directory = replacement.refusingDirectory();
  if (!directory) return false;
  logPrintf(LOG_ERR, "cannot create a temporary file in directory: %s: %s", directory, std::strerror(errno));
  return true;
}
