#pragma once
// What the fuzz targets share.
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Nearly every input draws warnings; sending them to /dev/null keeps the run
// on the code under test. Sanitizer reports still go to descriptor 2.
inline void silenceStandardError() {
  if (FILE *null = std::fopen("/dev/null", "w")) stderr = null;
}

// An include could name any file of the machine (a device that never ends,
// a terminal); the data-file engine's own target covers includes, so the
// table compilers' targets skip inputs that name one.
inline bool namesInclude(const uint8_t *data, size_t size) {
  static const char word[] = "include";
  const size_t length = sizeof(word) - 1;
  for (size_t start = 0; start + length <= size; ++start) {
    size_t matched = 0;
    while (matched < length && (data[start + matched] | 0x20) == word[matched]) ++matched;
    if (matched == length) return true;
  }
  return false;
}
