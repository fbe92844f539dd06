// Note sequences: the parsing rate over a 1 MB line (counter notes, per
// second).
#include <benchmark/benchmark.h>

#include <string>

#include "tune/note_sequence.h"

namespace {

// Notes of every form: letters with octaves, accidentals, lengths and dots,
// MIDI numbers, rests, and a key or tempo change now and then.
std::string makeSequence(size_t size, size_t *notes) {
  static const char *const tokens[] = {"c", "d+", "e-", "f=", "g*2", "a/2", "b.", "c5", "n60", "r", "e4@250", "g*3/4.."};
  std::string text;
  size_t count = 0;
  for (size_t index = 0; text.size() < size; index += 1) {
    if (index % 97 == 96) {
      text += index % 2 ? "kd " : "t100 ";
      continue;
    }
    text += tokens[index % (sizeof(tokens) / sizeof(tokens[0]))];
    text += ' ';
    count += 1;
  }
  *notes = count;
  return text;
}

void parseNoteSequence(benchmark::State &state) {
  size_t notes = 0;
  const std::string line = makeSequence(1 << 20, &notes);

  for (auto _ : state) {
    TuneParser parser;
    initializeTuneParser(&parser);
    parser.source = "bench";
    parser.line = 1;
    if (!parseTuneLine(&parser, line.c_str())) state.SkipWithError("the sequence does not parse");
    benchmark::DoNotOptimize(parser.elements);
    resetTuneParser(&parser);
  }

  state.counters["notes"] = benchmark::Counter(static_cast<double>(notes), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

BENCHMARK(parseNoteSequence)->Unit(benchmark::kMillisecond);

}  // namespace
