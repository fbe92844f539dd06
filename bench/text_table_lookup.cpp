// Character-to-dots and dots-to-character lookups on the built-in table,
// which is read exactly like a compiled one.
#include <benchmark/benchmark.h>

#include "tables/text/text_table.h"

namespace {

void lookUpDots(benchmark::State &state, Character character) {
  const TextTable *table = &builtinTextTable;
  for (auto _ : state) {
    benchmark::DoNotOptimize(character);
    benchmark::DoNotOptimize(textTableDotsFor(table, character));
  }
}

BENCHMARK_CAPTURE(lookUpDots, ascii, Character{'a'});
BENCHMARK_CAPTURE(lookUpDots, latin1, Character{0xE9});
BENCHMARK_CAPTURE(lookUpDots, aliased, Character{0x1D41A});        // one hop to 'a'
BENCHMARK_CAPTURE(lookUpDots, undefined, Character{0x4E00});       // no row: falls back to '?'
BENCHMARK_CAPTURE(lookUpDots, undefinedInRow, Character{0x2581});  // a row, no cell
BENCHMARK_CAPTURE(lookUpDots, braillePattern, Character{0x2845});

void lookUpCharacter(benchmark::State &state, unsigned char dots) {
  const TextTable *table = &builtinTextTable;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dots);
    benchmark::DoNotOptimize(textTableCharacterFor(table, dots));
  }
}

BENCHMARK_CAPTURE(lookUpCharacter, ascii, static_cast<unsigned char>(0x01));
BENCHMARK_CAPTURE(lookUpCharacter, latin1, static_cast<unsigned char>(0xA9));
BENCHMARK_CAPTURE(lookUpCharacter, undefined, static_cast<unsigned char>(0xC0));

// A run of text, to show the cost per character in a realistic mix.
void lookUpText(benchmark::State &state) {
  const TextTable *table = &builtinTextTable;
  static const Character text[] = L"The quick brown fox jumps over the lazy dog; café, naïve, 𝐀𝐁𝐂 ①②③.";
  constexpr size_t count = sizeof(text) / sizeof(text[0]) - 1;
  for (auto _ : state) {
    for (size_t index = 0; index < count; ++index) benchmark::DoNotOptimize(textTableDotsFor(table, text[index]));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(lookUpText);

}  // namespace
