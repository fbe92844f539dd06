#pragma once
// Reading a text stream line by line with each line's length, so that a NUL
// byte is an ordinary byte of its line, and with a bound on how long a line
// may get, so that memory follows the bound and never the input.
#include <cstddef>
#include <cstdio>

// The line (line feed and a carriage return before it removed, a 0 byte
// behind it) and its length. Nonzero goes on with the next line.
using CountedLineHandler = int (*)(char *line, size_t length, void *data);

enum class LinesEnd {
  read,     // no line remains, or the handler gave 0
  failed,   // a stream error or exhausted memory, logged
  tooLong,  // a line of more than the limit's bytes, not logged; none of it reached the handler
};

// As forEachLine: a UTF-8 byte-order mark at the start of the first line is
// skipped. The limit counts the bytes before the line feed; the buffer never
// grows much beyond it.
LinesEnd forEachCountedLine(FILE *stream, size_t limit, CountedLineHandler handler, void *data);
