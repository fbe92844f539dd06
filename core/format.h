#pragma once
// The bounded printf-style formatter of the whole program.
#include <cstdarg>
#include <cstddef>

// Stores at most size-1 characters plus a terminator (when size > 0); returns
// the length the whole formatted text has.
int formatVariableString(char *buffer, size_t size, const char *format, va_list arguments);
int formatString(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
