// Compiles arbitrary bytes as a ".ktb" source against the keyboard key names.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzz_support.h"
#include "tables/key/key_table.h"
#include "tables/key/key_table_compiler.h"

// Compiles each input from an in-memory stream and frees the table if one results; a null table is
// an accepted outcome, since most inputs are not valid sources.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  silenceStandardError();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || namesInclude(data, size)) return 0;

  // The stream is opened for reading only, so the cast does not let the input be changed.
  FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (!stream) return 0;
  if (KeyTable *table = buildKeyTableFromStream(stream, "fuzz.ktb", keyboardKeyNameTables())) freeKeyTable(table);
  fclose(stream);
  return 0;
}
