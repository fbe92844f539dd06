// Applying key events to the shipped desktop keyboard table and carrying the
// commands to a handler: single keypad keys, combinations with the review
// modifier (one with a key argument) and a switch to the clipboard context
// for one combination. After each round the wait loop runs until the
// handler has every command, marked by a last command of the bench's own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/loop/wait.h"
#include "tables/commands/command_queue.h"
#include "tables/key/key_events.h"
#include "tables/preferences/preferences.h"

namespace {

// No key table issues this code.
constexpr int endOfRound = 0x7F7F7F7F;

struct Event {
  KeyValue key;
  bool press;
};

struct Handler {
  bool roundDone = false;
  unsigned commands = 0;
};

int countCommand(int command, void *data) {
  auto handler = static_cast<Handler *>(data);
  if (command == endOfRound) {
    handler->roundDone = true;
  } else {
    handler->commands += 1;
  }
  return 1;
}

int roundDone(void *data) { return static_cast<Handler *>(data)->roundDone; }

KeyValue keyNamed(const KeyTable *table, const char *name) {
  for (unsigned index = 0; index < table->keyNameCount; ++index) {
    if (std::string(table->keyNames[index]->name) == name) {
      return {table->keyNames[index]->group, table->keyNames[index]->number};
    }
  }
  std::abort();
}

std::vector<Event> roundOfEvents(const KeyTable *table) {
  std::vector<Event> events;
  auto tap = [&](std::initializer_list<const char *> names) {
    for (const char *name : names) events.push_back({keyNamed(table, name), true});
    for (const char *name : names) events.push_back({keyNamed(table, name), false});
  };

  for (const char *name : {"KP8", "KP2", "KP4", "KP6", "KP5", "KP7", "KP1", "KPPlus"}) tap({name});
  tap({"KP0", "KP8"});
  tap({"Insert", "H"});
  tap({"Insert", "T"});
  tap({"Insert", "Three"});
  tap({"Insert", "F5"});
  tap({"Insert", "X"});
  tap({"B"});
  return events;
}

void desktopKeyEvents(benchmark::State &state) {
  loadDefaultPreferences();
  const std::string path = std::string(VORNIX_SOURCE_DIR) + "/data/tables/Keyboard/desktop.ktb";
  OwnedKeyTable table(buildKeyTable(path.c_str(), keyboardKeyNameTables()));
  if (!table) {
    state.SkipWithError("desktop.ktb does not compile");
    return;
  }

  Handler handler;
  startCommandEnvironments();
  pushCommandHandler("bench", KEY_CONTEXT_DEFAULT, countCommand, nullptr, &handler);

  const std::vector<Event> events = roundOfEvents(table.get());
  for (auto _ : state) {
    for (const Event &event : events) {
      applyKeyEvent(table.get(), KEY_CONTEXT_DEFAULT, event.key.group, event.key.number, event.press);
    }
    handler.roundDone = false;
    queueCommand(endOfRound);
    waitUntilTrue(roundDone, &handler);
  }

  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * events.size()));
  state.counters["commands"] = benchmark::Counter(handler.commands, benchmark::Counter::kIsRate);

  table.reset();
  popCommandEnvironments();
}

BENCHMARK(desktopKeyEvents);

}  // namespace
