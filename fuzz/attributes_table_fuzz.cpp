// Compiles arbitrary bytes as an ".atb" source.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tabletools/atb/attributes_table.h"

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
  if (FILE *null = std::fopen("/dev/null", "w")) stderr = null;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (namesInclude(data, size)) return 0;

  FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (!stream) return 0;
  if (AttributesTable *table = compileAttributesTableStream(stream, "fuzz.atb")) {
    unsigned sum = 0;
    for (unsigned value = 0; value < ATTRIBUTES_TABLE_SIZE; ++value) {
      sum += getAttributesDots(table, static_cast<unsigned char>(value));
    }
    (void)sum;
    destroyAttributesTable(table);
  }
  std::fclose(stream);
  return 0;
}
