/*
 * Wraps vsnprintf; formatString packs its arguments and hands them to formatVariableString.
 */
#include "core/format.h"

#include <cstdio>

// Uses up arguments, so a caller must not read it again afterwards.
int formatVariableString(char *buffer, size_t size, const char *format, va_list arguments) {
  return vsnprintf(buffer, size, format, arguments);
}

int formatString(char *buffer, size_t size, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = formatVariableString(buffer, size, format, arguments);
  va_end(arguments);
  return length;
}
