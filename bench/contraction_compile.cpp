// Compiling the shipped grade-2 table, the staged copy beside this program's
// build tree.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "contraction/contraction_table.h"

namespace {

// Works from the binary's own location, so the benchmark can be started from any directory.
std::string stagedTablePath() {
  char executable[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
  if (length <= 0) return "";
  std::string path(executable, static_cast<size_t>(length));
  path.erase(path.rfind('/'));
  return path + "/../stage/etc/vornix/Contraction/en-us-g2.ctb";
}

void compileShippedTable(benchmark::State &state) {
  // Resolved before the loop, so the link lookup is not timed.
  const std::string path = stagedTablePath();
  for (auto _ : state) {
    ContractionTable *table = compileContractionTable(path.c_str());
    if (!table) {
      state.SkipWithError("the staged table does not compile");
      break;
    }
    benchmark::DoNotOptimize(table);
    // Inside the timed loop, so the figure includes freeing the table; without it each iteration
    // would leave one more table in memory.
    destroyContractionTable(table);
  }
}
BENCHMARK(compileShippedTable)->Unit(benchmark::kMicrosecond);

}  // namespace
