/*
 * Filters each message by level or category, formats it once into a fixed stack buffer and hands
 * it to the log file, standard error or both. The printf-style and hex entry points pack their
 * arguments into a small struct and pass it with a matching formatter to logFormatted, so a
 * message that is filtered out costs no formatting. The prefix stack and the guard against nested
 * messages are plain globals without a lock.
 */
#include "core/log.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "core/format.h"
#include "core/log_internal.h"
#include "core/stream.h"

const char *const logLevelNames[] = {
    "emergency", "alert", "critical", "error", "warning", "notice", "information", "debug",
};

const unsigned char logFileLevel = LOG_NOTICE;
const unsigned char stderrLevel = LOG_NOTICE;
const unsigned char categoryLevel = LOG_WARNING;

// One byte of the room belongs to the terminator: with a room of 10, a length of 9 stays 9, while
// 10 or 25 becomes 9.
int clampFormattedLength(int length, int room) {
  if (room <= 0 || length < 0) return 0;
  return length < room ? length : room - 1;
}

BoundedText::BoundedText(char *buffer, int size) : buffer_(buffer), size_(size) {
  if (size_ > 0) buffer_[0] = 0;
}

// The room includes the terminator, so text in a buffer of 8 is full at length 7. A size of 0
// counts as full from the start, and the buffer is then never touched.
void BoundedText::appendVariable(const char *format, va_list arguments) {
  if (full()) return;
  int room = size_ - length_;
  length_ += clampFormattedLength(formatVariableString(buffer_ + length_, room, format, arguments), room);
}

void BoundedText::append(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  appendVariable(format, arguments);
  va_end(arguments);
}

namespace {

struct LogPrefix {
  LogPrefix *next;
  std::string text;
};

// Program-wide and never destroyed, so that a message logged while the
// program winds down still finds a valid (perhaps empty) stack.
LogPrefix *logPrefixStack = nullptr;

// Set while a message is being written: anything the formatter or the output
// calls log in turn is dropped rather than recursing.
bool writingLogMessage = false;

// Puts errno back when the scope ends, so a caller can log a failure and still examine its errno
// afterwards.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }

 private:
  int saved_;
};

void writeStandardErrorLine(const char *message, int length) {
  const char *prefix = logPrefixStack ? logPrefixStack->text.c_str() : "";
  if (*prefix) {
    fprintf(stderr, "%s: %.*s\n", prefix, length, message);
  } else {
    fprintf(stderr, "%.*s\n", length, message);
  }
  flushStream(stderr);
}

}  // namespace

// Only a result of 1 needs a matching popLogPrefix. A null text pushes an empty prefix, which
// hides the outer one until it is popped.
int pushLogPrefix(const char *text) {
  LogPrefix *prefix = new (std::nothrow) LogPrefix{logPrefixStack, {}};
  if (!prefix) return 0;
  try {
    prefix->text = text ? text : "";
  } catch (const std::bad_alloc &) {
    delete prefix;
    return 0;
  }
  // Linked in only once the text is stored, so a failed push leaves the stack as it was.
  logPrefixStack = prefix;
  return 1;
}

int popLogPrefix() {
  LogPrefix *prefix = logPrefixStack;
  if (!prefix) return 0;
  logPrefixStack = prefix->next;
  delete prefix;
  return 1;
}

void logFormatted(int level, LogFormatter formatter, const void *data) {
  const char *categoryPrefix = nullptr;
  // LOG_CATEGORY(ASYNC_EVENTS) arrives as 0x89: the low seven bits give category 9, whose switch
  // decides. The level then becomes categoryLevel, which passes both thresholds below.
  if (level & LOG_CATEGORY_FLAG) {
    const LogCategoryRow *row = getLogCategoryRow(level & 0x7F);
    if (!row || !logCategoryFlags[level & 0x7F]) return;
    level = categoryLevel;
    categoryPrefix = row->prefix;
  }

  bool toFile = level <= logFileLevel;
  bool toStderr = level <= stderrLevel;
  if (!(toFile || toStderr) || writingLogMessage) return;

  // Declared before any formatting or output, since those calls may change errno.
  ErrnoKeeper errnoKeeper;
  writingLogMessage = true;

  char message[logMessageSize];
  BoundedText text(message, sizeof(message));
  if (categoryPrefix) text.append("%s: ", categoryPrefix);
  int length = text.length();
  int room = static_cast<int>(sizeof(message)) - length;
  // Clamped here as well because a formatter may be any function and its result cannot be assumed
  // to fit. After the prefix "async: " it has 4089 of the 4096 bytes left.
  length += clampFormattedLength(formatter(message + length, room, data), room);
  // Needed when a formatter returns 0 or less without having terminated the buffer; the clamp
  // keeps the index at 4095 or below.
  message[length] = 0;

  if (toFile) writeLogFileRecord(message, length);
  if (toStderr) writeStandardErrorLine(message, length);

  writingLogMessage = false;
}

namespace {

struct PrintfMessage {
  const char *format;
  va_list *arguments;
};

int formatPrintfMessage(char *buffer, int size, const void *data) {
  auto *message = static_cast<const PrintfMessage *>(data);
  va_list arguments;
  // Reads a copy, leaving the caller's list unread and for the caller to end.
  va_copy(arguments, *message->arguments);
  int length = formatVariableString(buffer, size, message->format, arguments);
  va_end(arguments);
  return clampFormattedLength(length, size);
}

struct HexBytesMessage {
  const char *label;
  va_list *arguments;
  const unsigned char *bytes;
  size_t count;
};

// The bytes 0x0A and 0xFF with the label "data" give "data: 0A FF". A null label drops the colon
// too, and the loop stops as soon as the buffer is full, however large the count.
int formatHexBytesMessage(char *buffer, int size, const void *data) {
  auto *message = static_cast<const HexBytesMessage *>(data);
  BoundedText text(buffer, size);
  if (message->label) {
    va_list arguments;
    va_copy(arguments, *message->arguments);
    text.appendVariable(message->label, arguments);
    va_end(arguments);
    text.append(": ");
  }
  for (size_t index = 0; index < message->count && !text.full(); index += 1) {
    text.append(index ? " %2.2X" : "%2.2X", message->bytes[index]);
  }
  return text.length();
}

}  // namespace

void logMessage(int level, const char *format, va_list arguments) {
  va_list copy;
  // On platforms where va_list is an array type, a parameter of that type is really a pointer, and
  // its address would not be a va_list pointer. The local copy has the true type.
  va_copy(copy, arguments);
  PrintfMessage message{format, &copy};
  logFormatted(level, formatPrintfMessage, &message);
  va_end(copy);
}

void logPrintf(int level, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  PrintfMessage message{format, &arguments};
  logFormatted(level, formatPrintfMessage, &message);
  va_end(arguments);
}

void logHexBytes(int level, const char *label, const void *bytes, size_t count, ...) {
  va_list arguments;
  va_start(arguments, count);
  HexBytesMessage message{label, &arguments, static_cast<const unsigned char *>(bytes), count};
  logFormatted(level, formatHexBytesMessage, &message);
  va_end(arguments);
}
