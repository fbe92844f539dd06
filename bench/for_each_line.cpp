// forEachLine over a 100 MB text file of table-like lines, with a handler that
// only counts. The file is made once per run in the temporary directory and
// left there (its path is printed) so that other line counters can be timed
// on the same bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "core/stream.h"

// Every allocation of the process is counted, so a pass can show that lines
// are read into one growing buffer rather than allocated one by one.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
}

namespace {
std::atomic<unsigned long> allocationCount{0};
}  // namespace

extern "C" void *malloc(size_t size) {
  allocationCount.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void *calloc(size_t count, size_t size) {
  allocationCount.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
extern "C" void *realloc(void *pointer, size_t size) {
  allocationCount.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}

namespace {

struct LineFile {
  std::string path;
  std::size_t bytes = 0;
  std::size_t lines = 0;
};

constexpr std::size_t fileSize = 100u << 20;

// Lines as a table source has them: mostly short directives, some comments,
// blank lines, and now and then one long enough to make the buffer grow.
const LineFile &lineFile() {
  static const LineFile file = [] {
    LineFile made;
    made.path = (std::filesystem::temp_directory_path() / "vornix-bench-for-each-line.txt").string();
    FILE *stream = std::fopen(made.path.c_str(), "w");
    if (!stream) std::abort();

    std::mt19937 random(20240501);
    std::uniform_int_distribution<int> kind(0, 99);
    std::uniform_int_distribution<int> shortLength(8, 60);
    std::uniform_int_distribution<int> commentLength(20, 110);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string line;

    while (made.bytes < fileSize) {
      const int which = kind(random);
      std::size_t length = 0;
      if (which < 5) {
        length = 0;
      } else if (which < 75) {
        length = shortLength(random);
      } else if (which < 99) {
        length = commentLength(random);
      } else {
        length = made.lines % 1000 == 0 ? 3000 : 200;
      }

      line.assign(length, ' ');
      for (char &character : line) character = static_cast<char>(letter(random));
      if (length > 0 && which >= 75) line[0] = '#';
      line += '\n';

      std::fwrite(line.data(), 1, line.size(), stream);
      made.bytes += line.size();
      made.lines += 1;
    }
    if (std::fclose(stream) != 0) std::abort();
    std::fprintf(stderr, "line file: %s (%zu bytes, %zu lines)\n", made.path.c_str(), made.bytes, made.lines);
    return made;
  }();
  return file;
}

struct LineCounter {
  std::size_t lines = 0;
  std::set<const char *> buffers;  // distinct line addresses: one per buffer growth
  const char *last = nullptr;
};

int countLine(char *line, void *data) {
  auto *counter = static_cast<LineCounter *>(data);
  counter->lines += 1;
  if (line != counter->last) {
    counter->last = line;
    counter->buffers.insert(line);
  }
  return 1;
}

void BM_ForEachLine(benchmark::State &state) {
  const LineFile &file = lineFile();
  unsigned long allocations = 0;
  std::size_t buffers = 0;

  for (auto _ : state) {
    FILE *stream = std::fopen(file.path.c_str(), "r");
    LineCounter counter;
    const unsigned long before = allocationCount.load();
    const int result = forEachLine(stream, countLine, &counter);
    allocations = allocationCount.load() - before;
    std::fclose(stream);

    buffers = counter.buffers.size();
    if (!result) state.SkipWithError("forEachLine failed");
    if (counter.lines != file.lines) state.SkipWithError("wrong number of lines");
  }

  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
  state.counters["lines"] = static_cast<double>(file.lines);
  // Both stay at a handful (the first buffer and its doublings, plus the
  // counter's own set) however many lines there are.
  state.counters["allocations_per_pass"] = static_cast<double>(allocations);
  state.counters["buffers_per_pass"] = static_cast<double>(buffers);
}

BENCHMARK(BM_ForEachLine)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
