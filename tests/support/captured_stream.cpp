/*
 * Redirects one descriptor to an unlinked temporary file and restores it on destruction, flushing
 * the stream at each step so that buffered bytes end up on the right side of the switch.
 */
#include "tests/support/captured_stream.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

CapturedStream::CapturedStream(FILE *stream, int descriptor) : stream_(stream), descriptor_(descriptor) {
  fflush(stream_);
  char pattern[] = "/tmp/vornix-capture-XXXXXX";
  capture_ = mkstemp(pattern);
  if (capture_ == -1) throw std::runtime_error("mkstemp failed");
  unlink(pattern);
  saved_ = dup(descriptor_);
  dup2(capture_, descriptor_);
}

CapturedStream::~CapturedStream() {
  fflush(stream_);
  dup2(saved_, descriptor_);
  close(saved_);
  close(capture_);
}

std::string CapturedStream::text() const {
  fflush(stream_);
  std::string content;
  char buffer[4096];
  for (off_t offset = 0;;) {
    ssize_t count = pread(capture_, buffer, sizeof(buffer), offset);
    if (count <= 0) break;
    content.append(buffer, static_cast<size_t>(count));
    offset += count;
  }
  return content;
}

std::string CapturedStream::take() {
  std::string content = text();
  // Truncation leaves the shared file offset alone; without the seek, the next write would land
  // past the end and leave a gap of zero bytes before it.
  if (ftruncate(capture_, 0) == 0) lseek(capture_, 0, SEEK_SET);
  return content;
}

CapturedStderr::CapturedStderr() : CapturedStream(stderr, STDERR_FILENO) {}

CapturedStdout::CapturedStdout() : CapturedStream(stdout, STDOUT_FILENO) {}
