// Contracting 1 MB of English prose with the shipped grade-2 table, line by
// line as the contraction tool does, with capital signs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "contraction/contract_text.h"
#include "contraction/contraction_table.h"
#include "core/utf8.h"
#include "tables/preferences/preferences.h"

namespace {

// Finds the table relative to the running binary, so the working directory does not matter: a
// program at /b/bench/run looks under /b/bench/../stage. An unreadable link gives an empty path.
std::string stagedTablePath() {
  char executable[PATH_MAX];
  // readlink adds no terminating null, so the string below is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
  if (length <= 0) return "";
  std::string path(executable, static_cast<size_t>(length));
  path.erase(path.rfind('/'));
  return path + "/../stage/etc/vornix/Contraction/en-us-g2.ctb";
}

const char *const sentences[] = {
    "The river ran quietly through the valley, and the children followed it down to the old mill.",
    "Nobody could remember when the bridge had been built, though everyone agreed it was older than the town.",
    "She opened the letter slowly, read the first line twice, and then put it back in its envelope.",
    "\"We should have left before the rain,\" he said, looking at the grey sky above the harbour.",
    "In the morning the market was full of people buying bread, fruit, fish and flowers.",
    "It is not always easy to know which questions matter most, but asking them is where knowledge begins.",
    "After dinner they walked along the shore and talked about their plans for the summer.",
    "The committee met on Tuesday at 10:30 to discuss the new budget of $2,500 for the library.",
    "Although the journey was long, the travellers were cheerful, and they sang songs to pass the time.",
    "His grandmother kept a garden behind the house, with roses, beans and a small apple tree.",
    "Many of the students had never seen snow, so the first winter was a great surprise to them.",
    "When the lights went out, the whole street became quiet, and the stars could be seen again.",
    "The report described the condition of the roads, the number of accidents and the cost of repairs.",
    "Would you rather work in the city or live in the country, where the air is clean and the nights are dark?",
    "They found the key under a stone by the door, exactly where the note had said it would be.",
    "Everything in the shop was handmade: the chairs, the tables, the lamps and even the nails.",
};

// Lines of two or three sentences in a changing order, so that no two
// consecutive calls are the same.
std::vector<std::vector<Character>> makeProse(size_t bytes) {
  std::vector<std::vector<Character>> lines;
  constexpr size_t count = sizeof(sentences) / sizeof(sentences[0]);
  // The fixed seed gives the same text on every run, which keeps timings comparable.
  uint32_t state = 12345;
  size_t total = 0;
  while (total < bytes) {
    std::string line;
    // Bit 7 of the state chooses between two and three sentences: 12345 >> 7 is 96, which is even,
    // so the first line has two.
    const unsigned parts = 2 + (state >> 7) % 2;
    for (unsigned part = 0; part < parts; ++part) {
      // Unsigned arithmetic wraps at 32 bits. The low bits of such a generator repeat after few
      // steps, so the index is taken from bit 16 upwards: the first step gives 3554416254, whose
      // upper half, 54236, modulo 16 picks sentence 12.
      state = state * 1103515245u + 12345u;
      if (!line.empty()) line += ' ';
      line += sentences[(state >> 16) % count];
    }
    // One more for the newline that would end the line; contractProse counts bytes the same way.
    // The loop stops at the first line that reaches the wanted size, so the total passes it by
    // less than a line.
    total += line.size() + 1;

    std::vector<Character> characters;
    const char *text = line.c_str();
    // The decoder gets the addresses of both variables, and the loop runs until no bytes are left.
    int remaining = static_cast<int>(line.size());
    while (remaining > 0) characters.push_back(decodeUtf8Character(&text, &remaining));
    lines.push_back(std::move(characters));
  }
  return lines;
}

void contractProse(benchmark::State &state) {
  ContractionTable *table = compileContractionTable(stagedTablePath().c_str());
  if (!table) {
    state.SkipWithError("the staged table does not compile");
    return;
  }
  loadDefaultPreferences();
  // These two follow the loading of the defaults, which would otherwise replace them.
  prefs.expandCurrentWord = 0;
  prefs.capitalizationMode = CAPITALIZATION_MODE_SIGN;

  constexpr size_t proseBytes = 1 << 20;
  const std::vector<std::vector<Character>> lines = makeProse(proseBytes);
  std::vector<unsigned char> cells(4096);
  size_t bytes = 0;
  for (const auto &line : lines) bytes += line.size() + 1;

  for (auto _ : state) {
    for (const auto &line : lines) {
      // Both counts are passed by address, so they are set anew for each line; a value left from
      // the line before would misstate the input length or the room for cells.
      int consumed = static_cast<int>(line.size());
      int written = static_cast<int>(cells.size());
      contractText(table, line.data(), &consumed, cells.data(), &written, nullptr, -1);
      benchmark::DoNotOptimize(written);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  destroyContractionTable(table);
}
BENCHMARK(contractProse)->Unit(benchmark::kMillisecond);

}  // namespace
