#pragma once
// Writing a file so that a failure never leaves it half written: a regular
// file (or a missing one) is written as a temporary beside it and renamed
// over it only when every write and the close succeeded. A symbolic link is
// followed and its target replaced, keeping the target's mode, and its owner
// and group where the process may set them. Anything that is not a regular
// file (a device, a FIFO) is written directly.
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
  // After a failed open: the directory that refused the temporary file, or
  // null when the failure was not the directory's.
  const char *refusingDirectory() const { return refusingDirectory_.empty() ? nullptr : refusingDirectory_.c_str(); }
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
  std::string refusingDirectory_;
};

// When the last open of the replacement failed at its directory, logs that
// (the directory and the system's reason) and gives true; else nothing.
bool logRefusingDirectory(const FileReplacement &replacement);
