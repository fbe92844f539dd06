// Reading text files line by line into one growing buffer.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/counted_lines.h"
#include "core/log.h"
#include "core/stream.h"

namespace {

constexpr std::size_t initialLineSize = 0x80;

enum class LineResult { line, end, failure, tooLong };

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
// line feed or the end of the file, and a NUL byte inside the line hides
// from strlen how much it read. So the room is filled with line feeds
// first: the first line feed afterwards is either the one that ended the
// line (the terminator right behind it) or the first byte fgets left alone
// (the terminator right before it); none at all means the read filled the
// room. The room of one read starts small and doubles within a line, so
// that a short line costs a short fill however far the buffer has grown.
//
// A line of more than limit bytes before its line feed is never read
// further than one byte past the limit.
LineResult readLine(FILE *stream, char **buffer, std::size_t *size, std::size_t limit, std::size_t *lineLength) {
  const StreamLock lock(stream);
  if (ferror_unlocked(stream) || feof_unlocked(stream)) return LineResult::end;

  // The limit's bytes, one more to tell a longer line, and the terminator.
  const std::size_t largest = limit < SIZE_MAX - 2 ? limit + 2 : SIZE_MAX;
  const std::size_t initialSize = std::min(initialLineSize, largest);
  if (!*buffer || *size < initialSize) {
    if (!growLineBuffer(buffer, size, initialSize)) return LineResult::failure;
  }

  std::size_t offset = 0;  // bytes of the line stored, no line feed among them
  std::size_t chunk = initialLineSize;
  bool endedByFeed = false;

  for (;;) {
    if (offset > limit) return LineResult::tooLong;
    if (*size - offset < 2) {
      if (*size > SIZE_MAX / 2) {
        errno = ENOMEM;
        logOutOfMemory();
        return LineResult::failure;
      }
      if (!growLineBuffer(buffer, size, std::min(*size * 2, largest))) return LineResult::failure;
    }

    const std::size_t room = std::min({*size - offset, largest - offset, chunk, std::size_t{INT_MAX}});
    char *text = *buffer + offset;
    std::memset(text, '\n', room);

    const bool read = fgets_unlocked(text, static_cast<int>(room), stream) != nullptr;
    if (ferror_unlocked(stream)) {
      logErrnoFailure("read");
      return LineResult::failure;
    }

    if (!read) {
      // The end of the file: before anything, no line; else the line is whole.
      if (offset == 0) return LineResult::end;
      break;
    }

    const auto *feed = static_cast<const char *>(std::memchr(text, '\n', room));
    if (!feed) {
      offset += room - 1;
      if (chunk <= SIZE_MAX / 2) chunk *= 2;
      continue;
    }

    const std::size_t index = static_cast<std::size_t>(feed - text);
    if (index + 1 < room && text[index + 1] == 0) {
      offset += index + 1;
      endedByFeed = true;
    } else {
      // The end of the file inside this read.
      offset += index - 1;
    }
    break;
  }

  char *text = *buffer;
  std::size_t length = offset;
  if (endedByFeed) {
    length -= 1;
    if (length > 0 && text[length - 1] == '\r') length -= 1;
  }
  if ((endedByFeed ? offset - 1 : offset) > limit) return LineResult::tooLong;
  text[length] = 0;
  *lineLength = length;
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

bool startsWithByteOrderMark(const char *line, std::size_t length) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(line);
  return length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}

struct PlainLineHandler {
  LineHandler handler;
  void *data;
};

int handlePlainLine(char *line, std::size_t length, void *data) {
  const auto *plain = static_cast<const PlainLineHandler *>(data);
  return plain->handler(line, plain->data);
}

}  // namespace

int readTextLine(FILE *stream, char **buffer, size_t *size) {
  std::size_t length;
  return readLine(stream, buffer, size, SIZE_MAX, &length) == LineResult::line;
}

LinesEnd forEachCountedLine(FILE *stream, size_t limit, CountedLineHandler handler, void *data) {
  LineBuffer buffer;
  bool first = true;

  for (;;) {
    std::size_t length = 0;
    const LineResult result = readLine(stream, &buffer.text, &buffer.size, limit, &length);
    // A line that could not be held is lost data, not the end of the file.
    if (result == LineResult::failure) return LinesEnd::failed;
    if (result == LineResult::tooLong) return LinesEnd::tooLong;
    if (result == LineResult::end) break;

    char *line = buffer.text;
    if (first) {
      first = false;
      if (startsWithByteOrderMark(line, length)) {
        line += 3;
        length -= 3;
      }
    }
    if (!handler(line, length, data)) break;
  }

  return std::ferror(stream) ? LinesEnd::failed : LinesEnd::read;
}

// The handler sees a line up to its first NUL byte.
int forEachLine(FILE *stream, LineHandler handler, void *data) {
  PlainLineHandler plain{handler, data};
  return forEachCountedLine(stream, SIZE_MAX, handlePlainLine, &plain) == LinesEnd::read;
}
