// Compiling key tables against the keyboard key names: a generated table of
// 2,000 bindings (combinations of two keys, half of them with an immediate
// key, commands with modifiers and arguments, a few titled contexts that
// CONTEXT commands switch to), and one binding of ten modifiers. Each source
// is written once per run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tables/key/key_table.h"

namespace {

// 2,000 bindings at 500 each make four contexts: the one the source starts in, and c1 to c3.
constexpr unsigned bindingCount = 2000;
constexpr unsigned bindingsPerContext = 500;

// Makes 60 names: 26 letters, 10 digit words and F1 to F24. generateSource relies on having more
// than 34 to keep its pairs distinct.
std::vector<std::string> keyNames() {
  std::vector<std::string> names;
  for (char letter = 'A'; letter <= 'Z'; ++letter) names.emplace_back(1, letter);
  for (const char *number : {"Zero", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine"}) {
    names.emplace_back(number);
  }
  for (unsigned key = 1; key <= 24; ++key) names.push_back("F" + std::to_string(key));
  return names;
}

std::string commandFor(unsigned index) {
  static const char *const commands[] = {
      "LNUP",
      "LNDN+route",
      "FREEZE+on",
      "CSRTRK+off",
      "ROUTE+7",
      "DESCCHAR",
      "GOTOLINE+scaled+toleft",
      "PASSDOTS+dot1+dot4+space",
      "PASSCHAR+x+upper",
      "KEY_FUNCTION+3+shift",
      "PASSXT+release",
      "SWITCHVT+2",
      "HOME:BACK",
      "FWINLT:FWINRT",
      "SAY_LINE",
      "PREFMENU",
  };
  // The list has 16 entries, an even number, so a command at an odd position goes with the
  // immediate-key form each time it comes up.
  return commands[index % (sizeof(commands) / sizeof(commands[0]))];
}

std::string generateSource() {
  const std::vector<std::string> names = keyNames();
  const unsigned keyCount = names.size();
  const unsigned contextCount = bindingCount / bindingsPerContext;

  std::string source = "title Generated Bindings\nnote Generated for timing.\n";
  for (unsigned index = 0; index < bindingCount; ++index) {
    // Index 0 is left out, so the first 500 bindings stay in the starting context; index 500 opens
    // c1.
    if (index % bindingsPerContext == 0 && index) {
      source += "context c" + std::to_string(index / bindingsPerContext) + " Context " +
                std::to_string(index / bindingsPerContext) + "\n";
    }

    const unsigned first = index % keyCount;
    // The distance between the keys grows by one every 60 bindings: index 0 gives A+B, index 60
    // gives A+C. It ends at 34, below 60, so a key is not paired with itself and no ordered pair
    // comes twice.
    const unsigned second = (first + 1 + index / keyCount) % keyCount;
    source += "bind " + names[first] + (index % 2 ? "+!" : "+") + names[second] + " " + commandFor(index) + "\n";
  }

  // Back to the default context for the switches: RoutingKey.11 leads to c1, RoutingKey.12 to c2
  // and RoutingKey.13 to c3.
  source += "context default\n";
  for (unsigned context = 1; context < contextCount; ++context) {
    source += "bind RoutingKey.1" + std::to_string(context) + " CONTEXT+c" + std::to_string(context) + "\n";
  }
  return source;
}

class KeyTableSource {
 public:
  explicit KeyTableSource(const std::string &text) {
    char pattern[] = "/tmp/vornix-bench-key-table-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    directory_ = pattern;
    path_ = directory_ + "/generated.ktb";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is handed out.
    std::ofstream(path_) << text;
  }
  ~KeyTableSource() { std::filesystem::remove_all(directory_); }

  const std::string &path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

void compileKeyTable(benchmark::State &state, const KeyTableSource &source, unsigned written) {
  unsigned bindings = 0;
  for (auto _ : state) {
    KeyTable *table = buildKeyTable(source.path().c_str(), keyboardKeyNameTables());
    if (!table) {
      state.SkipWithError("the generated key table did not compile");
      return;
    }
    // Started afresh each time, so the counter reports one table's bindings and not the sum over
    // all iterations. This count and the freeing below are timed along with the compilation.
    bindings = 0;
    for (unsigned number = 0; number < table->contextCount; ++number) {
      bindings += table->contexts[number].keyBindingCount;
    }
    freeKeyTable(table);
  }

  state.counters["bindings"] = bindings;
  // The rate is per binding written in the source, whatever number the compiled table holds.
  state.SetItemsProcessed(state.iterations() * written);
}

void compileGeneratedKeyTable(benchmark::State &state) {
  // Static, because the library may call this function several times while it settles on an
  // iteration count; the file is written once and removed at exit.
  static const KeyTableSource source(generateSource());
  compileKeyTable(state, source, bindingCount);
}

// One binding of ten modifiers: 1,022 placeholders for its partial
// combinations.
void compileTenModifierBinding(benchmark::State &state) {
  // Ten keys have 1,024 subsets; without the empty and the full one, 1,022 are left.
  static const KeyTableSource source("bind A+B+C+D+E+F+G+H+I+J HOME\n");
  compileKeyTable(state, source, 1);
}

}  // namespace

BENCHMARK(compileGeneratedKeyTable)->Unit(benchmark::kMillisecond);
BENCHMARK(compileTenModifierBinding)->Unit(benchmark::kMicrosecond);
