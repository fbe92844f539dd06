// Compiles arbitrary bytes as a ".ktb" source against the keyboard key names.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tables/key/key_table.h"
#include "tables/key/key_table_compiler.h"

namespace {

// An include could name any file of the machine (a device that never ends,
// a terminal); the engine's own target covers includes.
bool namesInclude(const uint8_t *data, size_t size) {
  static const char word[] = "include";
  const size_t length = sizeof(word) - 1;
  for (size_t start = 0; start + length <= size; ++start) {
    size_t matched = 0;
    while (matched < length && (data[start + matched] | 0x20) == word[matched]) ++matched;
    if (matched == length) return true;
  }
  return false;
}

}  // namespace

// Nearly every input draws warnings; sending them to /dev/null keeps the run
// on the compiler. Sanitizer reports still go to descriptor 2.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (FILE *null = fopen("/dev/null", "w")) stderr = null;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || namesInclude(data, size)) return 0;

  FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (!stream) return 0;
  if (KeyTable *table = buildKeyTableFromStream(stream, "fuzz.ktb", keyboardKeyNameTables())) freeKeyTable(table);
  fclose(stream);
  return 0;
}
