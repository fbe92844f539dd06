// Compiles arbitrary bytes as an ".atb" source.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzz_support.h"
#include "tabletools/atb/attributes_table.h"

// Each input is read through an in-memory stream and compiled, and a table that results is queried
// and then destroyed; inputs that namesInclude picks out are skipped.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  silenceStandardError();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (namesInclude(data, size)) return 0;

  FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (!stream) return 0;
  if (AttributesTable *table = compileAttributesTableStream(stream, "fuzz.atb")) {
    unsigned sum = 0;
    // Every possible attribute byte is looked up, so each entry the compiler produced gets read.
    for (unsigned value = 0; value < ATTRIBUTES_TABLE_SIZE; ++value) {
      sum += getAttributesDots(table, static_cast<unsigned char>(value));
    }
    (void)sum;
    destroyAttributesTable(table);
  }
  std::fclose(stream);
  return 0;
}
