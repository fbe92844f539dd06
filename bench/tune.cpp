// Note sequences: the parsing rate over a 1 MB line (counter notes, per
// second). Tone timing on the simulated PC's speaker, on the real clock: 40
// short tones and rests and one of 2500 ms, each element's sounding time or
// gap measured from the speaker's starts and stops against its length
// (counters median_late_ms, and worst_late_ms for the largest miss, early or
// late), with a plain nanosleep loop of the same lengths beside it
// (sleep_median_late_ms).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/dos/simulated_pc.h"
#include "tune/note_sequence.h"
#include "tune/tune.h"
#include "tune/tune_platform.h"

namespace {

// Notes of every form: letters with octaves, accidentals, lengths and dots,
// MIDI numbers, rests, and a key or tempo change now and then.
std::string makeSequence(size_t size, size_t *notes) {
  static const char *const tokens[] = {"c",  "d+", "e-",  "f=", "g*2",    "a/2",
                                       "b.", "c5", "n60", "r",  "e4@250", "g*3/4.."};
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

  state.counters["notes"] =
      benchmark::Counter(static_cast<double>(notes), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

BENCHMARK(parseNoteSequence)->Unit(benchmark::kMillisecond);

double milliseconds(const TimeStamp &from, const TimeStamp &to) {
  return (to.seconds - from.seconds) * 1000.0 + (to.nanoseconds - from.nanoseconds) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Tones and rests alternating, 10 to 67 ms, then the long tone.
std::vector<ToneElement> makeTimingTune() {
  std::vector<ToneElement> tune;
  for (int index = 0; index < 40; index += 1) {
    const int length = 10 + (index * 37) % 58;
    tune.push_back({index % 2 ? 0.0f : 440.0f + 20.0f * index, length});
  }
  tune.push_back({523.0f, 2500});
  tune.push_back({0.0f, 0});
  return tune;
}

void toneTiming(benchmark::State &state) {
  const std::vector<ToneElement> tune = makeTimingTune();
  std::vector<double> misses;
  std::vector<double> sleepMisses;

  for (auto _ : state) {
    dos::SimulatedPc pc;
    dos::CurrentPcScope current(pc);
    TunePlatformScope platform(dosTunePlatform);
    if (!selectTuneDevice(TUNE_DEVICE_INDEX_BEEPER)) state.SkipWithError("no beeper");

    tunePlayFrequencies(tune.data());
    if (!tuneSynchronize()) state.SkipWithError("the tune did not play");
    handleTuneRequest(nullptr);

    // Starts and stops alternate: a tone lasts from its start to its stop,
    // a rest from the stop before it to the next start.
    const std::vector<dos::SpeakerChange> &log = pc.speakerGate().speakerLog();
    for (size_t index = 0; index + 1 < tune.size() && index + 1 < log.size(); index += 1) {
      misses.push_back(milliseconds(log[index].time, log[index + 1].time) - tune[index].duration);
    }

    for (size_t index = 0; index + 1 < tune.size(); index += 1) {
      const int length = tune[index].duration;
      struct timespec before, after;
      clock_gettime(CLOCK_MONOTONIC, &before);
      const struct timespec request = {length / 1000, length % 1000 * 1000000L};
      nanosleep(&request, nullptr);
      clock_gettime(CLOCK_MONOTONIC, &after);
      sleepMisses.push_back((after.tv_sec - before.tv_sec) * 1000.0 + (after.tv_nsec - before.tv_nsec) / 1e6 - length);
    }
  }

  if (misses.empty()) return;
  double worst = 0;
  for (double miss : misses) worst = std::max(worst, std::fabs(miss));
  state.counters["median_late_ms"] = median(misses);
  state.counters["worst_late_ms"] = worst;
  state.counters["sleep_median_late_ms"] = median(sleepMisses);
  state.counters["elements"] = static_cast<double>(misses.size()) / state.iterations();
}

BENCHMARK(toneTiming)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
