/*
 * Points descriptor 2 at an unlinked temporary file and puts the saved duplicate back on
 * destruction, so writes that bypass stdio are caught as well.
 */
#include "tests/support/captured_stderr.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

CapturedStderr::CapturedStderr() {
  fflush(stderr);
  char pattern[] = "/tmp/vornix-stderr-XXXXXX";
  capture_ = mkstemp(pattern);
  if (capture_ == -1) throw std::runtime_error("mkstemp failed");
  unlink(pattern);
  saved_ = dup(STDERR_FILENO);
  dup2(capture_, STDERR_FILENO);
}

CapturedStderr::~CapturedStderr() {
  fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  close(capture_);
}

std::string CapturedStderr::text() const {
  fflush(stderr);
  std::string content;
  char buffer[4096];
  // pread takes its own offset, so reading does not move the file position that descriptor 2
  // shares, which is where the next write lands.
  for (off_t offset = 0;;) {
    ssize_t count = pread(capture_, buffer, sizeof(buffer), offset);
    if (count <= 0) break;
    content.append(buffer, static_cast<size_t>(count));
    offset += count;
  }
  return content;
}

std::string CapturedStderr::take() {
  std::string content = text();
  if (ftruncate(capture_, 0) == 0) lseek(capture_, 0, SEEK_SET);
  return content;
}
