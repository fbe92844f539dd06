// Compiles arbitrary bytes as a ".ttb" source.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tables/text/text_table.h"
#include "tables/text/text_table_compiler.h"

// Compiles the input into a build, finishes that into a table, and looks up all 256 cells and a
// few fixed characters. The lookup results are dropped, since only the memory they touch matters.
// Either stage may yield null, which ends the run quietly.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  silenceStandardError();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (namesInclude(data, size)) return 0;

  FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (!stream) return 0;
  if (TextTableBuild *build = compileTextTableStream(stream, "fuzz.ttb")) {
    if (TextTable *table = finishTextTable(build)) {
      // Every lookup must stay inside the image, whatever was defined.
      for (unsigned dots = 0; dots < 0x100; ++dots) {
        const Character character = textTableCharacterFor(table, static_cast<unsigned char>(dots));
        (void)textTableDotsFor(table, character);
      }
      // These run from a one-byte value to the last Unicode code point, including two that need
      // more than 16 bits.
      for (Character character : {0x41, 0xE9, 0x2500, 0xF041, 0x1D400, 0x10FFFF})
        (void)textTableDotsFor(table, character);
      freeTextTable(table);
    }
    // Finishing does not take over the build, so it is freed here whether or not a table came out.
    freeTextTableBuild(build);
  }
  std::fclose(stream);
  return 0;
}
