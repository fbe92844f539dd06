// Compiling a 2,000-line text table from memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "tables/text/text_table.h"
#include "tables/text/text_table_compiler.h"

namespace {

// Definitions spread over several planes and rows, with glyphs, aliases,
// comments and both cell forms.
std::string makeSource(unsigned lines) {
  std::string source = "# generated table\n";
  char line[96];
  for (unsigned index = 0; index < lines; ++index) {
    // Past the BMP and around the surrogates, which are no characters.
    unsigned character = 0x4E00 + index * 37;
    // From index 955 on the shift applies: 0x4E00 + 955 * 37 is 0xD807, which becomes 0xE007.
    // Shifting all later values by the same amount keeps the characters distinct and in rising
    // order.
    if (character >= 0xD800) character += 0x800;
    // 73 is odd, so the low byte is zero only when index is a multiple of 256; those lines get dot
    // 1, and no cell is ever empty.
    const unsigned dots = ((index * 73) & 0xFF) | (index % 256 == 0 ? 1 : 0);
    std::string cell;
    for (unsigned dot = 0; dot < 8; ++dot) {
      // Bit n-1 gives digit n, in rising order: index 2 gives 146, or 0x92, and so the cell "258".
      if (dots & (1u << dot)) cell += static_cast<char>('1' + dot);
    }
    switch (index % 5) {
      case 0:
        std::snprintf(line, sizeof(line), "char \\U%08X %s  # a comment after the cell\n", character, cell.c_str());
        break;
      case 1:
        // The offset keeps glyph characters clear of those on the char lines, which stay below
        // 0x20000 at 2,000 lines.
        std::snprintf(line, sizeof(line), "glyph \\U%08X (%s)\n", 0x20000 + character, cell.c_str());
        break;
      case 2:
        // With 2,000 lines the last alias is U+B3CD, so four digits are enough and the surrogates
        // are not reached.
        std::snprintf(line, sizeof(line), "alias \\u%04X \\U%08X\n", 0xAC00 + index, character);
        break;
      case 3:
        std::snprintf(line, sizeof(line), "# comment line %u\n", index);
        break;
      default:
        std::snprintf(line, sizeof(line), "char \\U%08X %s\n", character, cell.c_str());
        break;
    }
    source += line;
  }
  return source;
}

void compileTable(benchmark::State &state) {
  std::string source = makeSource(2000);
  for (auto _ : state) {
    // The stream reads the string's own buffer, so source must outlive it. Each iteration opens a
    // new one, since compiling reads from it, and that small cost is timed too.
    FILE *stream = fmemopen(source.data(), source.size(), "r");
    TextTableBuild *build = compileTextTableStream(stream, "bench.ttb");
    if (!build) {
      state.SkipWithError("compilation failed");
      std::fclose(stream);
      break;
    }
    TextTable *table = finishTextTable(build);
    // The build is freed before the table: the two are released separately, and the table is still
    // used afterwards.
    freeTextTableBuild(build);
    benchmark::DoNotOptimize(table);
    freeTextTable(table);
    std::fclose(stream);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2000));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(compileTable)->Unit(benchmark::kMicrosecond);

}  // namespace
