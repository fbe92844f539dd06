// Reading text files line by line into one growing buffer.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "core/log.h"

namespace {

constexpr std::size_t initialLineSize = 0x80;

enum class LineResult { line, end, failure };

bool growLineBuffer(char **buffer, std::size_t *size, std::size_t newSize) {
  char *grown = static_cast<char *>(std::realloc(*buffer, newSize));
  if (!grown) {
    logOutOfMemory();
    return false;
  }
  *buffer = grown;
  *size = newSize;
  return true;
}

// One lock for the whole line instead of one per stdio call.
class StreamLock {
 public:
  explicit StreamLock(FILE *stream) : stream_(stream) { flockfile(stream_); }
  ~StreamLock() { funlockfile(stream_); }
  StreamLock(const StreamLock &) = delete;
  StreamLock &operator=(const StreamLock &) = delete;

 private:
  FILE *stream_;
};

// fgets stores at most room - 1 bytes and a terminator, stopping early at a
// line feed or the end of the file. A NUL byte inside the line hides the
// length of what was read from strlen, so the last byte of the room holds a
// nonzero sentinel: it is 0 afterwards exactly when the read filled the room.
// That keeps a line with NUL bytes from being merged with the next one; the
// handler sees such a line up to its first NUL.
LineResult readLine(FILE *stream, char **buffer, std::size_t *size) {
  const StreamLock lock(stream);
  if (ferror_unlocked(stream) || feof_unlocked(stream)) return LineResult::end;

  if (!*buffer || *size < initialLineSize) {
    if (!growLineBuffer(buffer, size, initialLineSize)) return LineResult::failure;
  }

  std::size_t offset = 0;  // where the next read goes: behind what is there
  std::size_t length = 0;  // of the complete line, line feed included

  for (;;) {
    char *text = *buffer;
    const std::size_t room = std::min<std::size_t>(*size - offset, INT_MAX);
    const std::size_t last = offset + room - 1;
    text[last] = 1;

    const bool read = fgets_unlocked(text + offset, static_cast<int>(room), stream) != nullptr;
    if (ferror_unlocked(stream)) {
      logErrnoFailure("read");
      return LineResult::failure;
    }

    if (!read) {
      // The end of the file: before anything, no line; after a full buffer, the line is whole.
      if (offset == 0) return LineResult::end;
      length = offset;
      break;
    }

    if (text[last] != 0) {
      // Stopped at a line feed or at the end of the file.
      length = offset + std::strlen(text + offset);
      break;
    }

    if (text[last - 1] == '\n') {
      length = last;
      break;
    }

    offset = last;
    if (offset + 1 == *size) {
      if (*size > SIZE_MAX / 2) {
        errno = ENOMEM;
        logOutOfMemory();
        return LineResult::failure;
      }
      if (!growLineBuffer(buffer, size, *size * 2)) return LineResult::failure;
    }
  }

  char *text = *buffer;
  if (length > 0 && text[length - 1] == '\n') {
    text[--length] = 0;
    if (length > 0 && text[length - 1] == '\r') text[--length] = 0;
  }
  return LineResult::line;
}

struct LineBuffer {
  char *text = nullptr;
  std::size_t size = 0;

  LineBuffer() = default;
  LineBuffer(const LineBuffer &) = delete;
  LineBuffer &operator=(const LineBuffer &) = delete;
  ~LineBuffer() { std::free(text); }
};

bool startsWithByteOrderMark(const char *line) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(line);
  return bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}

}  // namespace

int readTextLine(FILE *stream, char **buffer, size_t *size) {
  return readLine(stream, buffer, size) == LineResult::line;
}

int forEachLine(FILE *stream, LineHandler handler, void *data) {
  LineBuffer buffer;
  bool first = true;

  for (;;) {
    const LineResult result = readLine(stream, &buffer.text, &buffer.size);
    // A line that could not be held is lost data, not the end of the file.
    if (result == LineResult::failure) return 0;
    if (result == LineResult::end) break;

    char *line = buffer.text;
    if (first) {
      first = false;
      if (startsWithByteOrderMark(line)) line += 3;
    }
    if (!handler(line, data)) break;
  }

  return !std::ferror(stream);
}
