#pragma once
// What the log's own files share: the message buffer size, a bounded text
// builder for formatters, and the log-file record writer.
#include <cstdarg>
#include <cstddef>

constexpr int logMessageSize = 4096;

// Keeps a formatter's result within the room it was given: a negative length
// counts as nothing, a length at or beyond the room as the characters stored.
int clampFormattedLength(int length, int room);

// Appends formatted pieces to a formatter's buffer, silently cutting what does
// not fit; the text stays terminated.
class BoundedText {
 public:
  BoundedText(char *buffer, int size);
  void append(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void appendVariable(const char *format, va_list arguments);
  bool full() const { return length_ + 1 >= size_; }
  int length() const { return length_; }

 private:
  char *buffer_;
  int size_;
  int length_ = 0;
};

// Writes one time-stamped record of the message when a log file is open.
void writeLogFileRecord(const char *message, int length);
