#pragma once
// The built-in 8-bit code pages: the Unicode value of each local byte.
#include <cstdint>

struct CodePageRow {
  const char *name;
  const uint16_t *unicode;  // 256 values indexed by the local byte
};

// "iso-8859-1", "cp437", "cp850", ended by a row with a null name.
extern const CodePageRow codePageTable[];
