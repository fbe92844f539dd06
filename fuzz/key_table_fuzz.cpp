// Arbitrary bytes compiled as a ".ktb" source against the keyboard key
// names. The source is written to a file of its own, since the compiler
// reads by path (and resolves includes against it).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tables/key/key_table.h"

namespace {

std::string sourceDirectory;
std::string sourcePath;

void removeSource() {
  remove(sourcePath.c_str());
  rmdir(sourceDirectory.c_str());
}

}  // namespace

// Nearly every input logs problems; they go to /dev/null so that the run
// stays on the compiler. Sanitizer reports still reach descriptor 2.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  if (FILE *null = fopen("/dev/null", "w")) stderr = null;

  char directory[] = "/tmp/vornix-key-table-fuzz-XXXXXX";
  if (!mkdtemp(directory)) abort();
  sourceDirectory = directory;
  sourcePath = sourceDirectory + "/fuzz.ktb";
  atexit(removeSource);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *stream = fopen(sourcePath.c_str(), "wb");
  if (!stream) return 0;
  const bool written = fwrite(data, 1, size, stream) == size;
  if (fclose(stream) != 0 || !written) return 0;

  if (KeyTable *table = buildKeyTable(sourcePath.c_str(), keyboardKeyNameTables())) freeKeyTable(table);
  return 0;
}
