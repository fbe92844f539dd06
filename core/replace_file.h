#pragma once
// Writing a file so that a failure never leaves it half written: a regular
// file (or a missing one) is written as a temporary beside it and renamed
// over it only when every write and the close succeeded. A symbolic link is
// followed and its target replaced, keeping the target's mode. Anything that
// is not a regular file (a device, a FIFO) is written directly.
#include <cstdio>
#include <string>

// The file that replacing a path would write: symbolic links followed, also
// when the last one leads to a file not there yet. False with errno set.
bool resolveReplacementTarget(std::string &path);

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement &) = delete;
  FileReplacement &operator=(const FileReplacement &) = delete;

  // Opens the stream to write to; null with errno set when that failed.
  FILE *open(const char *path);
  FILE *stream() const { return stream_; }

  // Closes the stream and puts the new content in place; false with errno
  // set when a write, the close or the rename failed, and the old file (if
  // any) is then as it was.
  bool commit();
  // Closes the stream and forgets the new content.
  void abandon();

 private:
  FILE *stream_ = nullptr;
  std::string target_;
  std::string temporary_;  // empty when writing directly
};
