// Reading a 100,000-line table through a directive table of 20 rows, and
// `wc -l` over the same file for comparison.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/datafile/datafile.h"
#include "core/datafile/directives.h"

// posix_spawnp takes the environment as an argument; passing this one gives wc the benchmark's
// own.
extern char **environ;

namespace {

constexpr int lineCount = 100000;

// The operands are taken in the order they stand on the line, and a failed first one leaves the
// second unread. The total behind data grows only when both are good, but the result is 1 either
// way.
int takeCharacterAndCells(DataFile *file, void *data) {
  CountedString string;
  CountedCells cells;
  if (takeStringOperand(file, &string, 0, "character") && takeCellsOperand(file, &cells, "cells")) {
    *static_cast<long *>(data) += cells.length;
  }
  return 1;
}

int takeTwoStrings(DataFile *file, void *data) {
  CountedString from, to;
  if (takeStringOperand(file, &from, 0, "from") && takeStringOperand(file, &to, 0, "to")) {
    *static_cast<long *>(data) += to.length;
  }
  return 1;
}

int takeRest(DataFile *file, void *data) {
  OperandSpan rest;
  if (takeRestOfLine(file, &rest, "text")) *static_cast<long *>(data) += rest.length;
  return 1;
}

// The 13 rows written out here need exactly 7 from the standard macro to make up the 20.
DirectiveEntry entries[] = {
    STANDARD_DATA_FILE_DIRECTIVES,
    {"char", takeCharacterAndCells, 0},
    {"glyph", takeCharacterAndCells, 0},
    {"byte", takeCharacterAndCells, 0},
    {"alias", takeTwoStrings, 0},
    {"map", takeCharacterAndCells, 0},
    {"bind", takeTwoStrings, 0},
    {"hide", takeRest, 0},
    {"title", takeRest, 0},
    {"note", takeRest, 0},
    {"context", takeRest, 0},
    {"hotkey", takeTwoStrings, 0},
    {"ignore", takeRest, 0},
    {"superimpose", takeCharacterAndCells, 0},
};
// Ties the array to the count written out in the next line: a row added or dropped stops the build
// instead of leaving the table with a wrong size.
static_assert(sizeof(entries) / sizeof(entries[0]) == 20);
DirectiveTable table = {entries, 20, nullptr, 0, nullptr};

// Passes data through untouched, so the operand handlers add straight into the running total of
// BM_ReadDataFile.
int handleLine(DataFile *file, void *data) { return dispatchDirective(file, &table, "benchmark directive", data); }

// The table, written once per run and removed at exit.
class GeneratedTable {
 public:
  GeneratedTable() {
    // mkstemps replaces the six X characters in place, so the name is a writable array. The 4
    // below is the length of the ".ttb" suffix.
    char name[] = "/tmp/vornix-bench-XXXXXX.ttb";
    int descriptor = mkstemps(name, 4);
    if (descriptor == -1) abort();
    path_ = name;
    FILE *stream = fdopen(descriptor, "w");
    const char *words[] = {"char", "glyph", "alias", "hide", "MAP", "bind", "title", "superimpose"};
    for (int line = 0; line < lineCount; line += 1) {
      switch (line % 10) {
        case 0:
          fprintf(stream, "# section %d: characters and their dots\n", line / 10);
          break;
        case 1:
          fputs("\n", stream);
          break;
        case 2:
          fprintf(stream, "char \\x%02X 1245-78\t# letter\n", line % 0x100);
          break;
        case 3:
          fprintf(stream, "glyph \\u%04X 12345678\n", 0x100 + line % 0x1000);
          break;
        case 4:
          fprintf(stream, "  alias caf\xC3\xA9%d \\s\\t%d\n", line, line);
          break;
        default:
          fprintf(stream, "%s word%d 1-2-3-4-5-6 and some trailing text\n", words[line % 8], line);
          break;
      }
    }
    // Buffered text reaches the disk here at the latest, so a full disk shows up as a failed
    // close; aborting keeps a cut-off table from being timed.
    if (fclose(stream) != 0) abort();
  }
  ~GeneratedTable() { unlink(path_.c_str()); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// The table is written on the first call and shared by both benchmarks. Both call this before
// their timed loop, so writing it is not measured.
const std::string &tablePath() {
  static GeneratedTable table;
  return table.path();
}

void BM_ReadDataFile(benchmark::State &state) {
  const std::string &path = tablePath();
  long total = 0;
  for (auto _ : state) {
    if (!readDataFile(path.c_str(), handleLine, &total)) state.SkipWithError("reading failed");
  }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(state.iterations() * lineCount);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lineCount), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadDataFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// `wc -l` on the same file, spawned and waited for, for the ratio.
void BM_WcLines(benchmark::State &state) {
  const std::string &path = tablePath();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the child's standard output to /dev/null, so its counts do not mix with the benchmark
  // report.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    char program[] = "wc";
    char option[] = "-l";
    std::string file = path;
    char *arguments[] = {program, option, file.data(), nullptr};
    pid_t child;
    int status;
    // The checks run in this order because status is set only once waitpid has succeeded. Waiting
    // also reaps the child, so no zombies pile up over the iterations.
    if (posix_spawnp(&child, "wc", &actions, nullptr, arguments, environ) != 0 || waitpid(child, &status, 0) == -1 ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("wc failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lineCount), benchmark::Counter::kIsIterationInvariantRate);
}
// Wall time is needed here, since the counting runs in a child process whose CPU time is not part
// of the parent's. The reader above uses it too, so the two rates compare.
BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
