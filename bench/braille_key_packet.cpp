// Key packets of a display from an in-memory endpoint through the packet
// reader, key delivery and the test driver's key table to a command
// handler: a round of routing-key and navigation-key strokes, after which
// the wait loop runs until the handler has every command. No peer: the
// packets wait in memory, so the figure is the services' own cost.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/loop/wait.h"
#include "drivers/braille/display_connection.h"
#include "drivers/braille/key_delivery.h"
#include "tables/commands/command_queue.h"
#include "tables/commands/host_services.h"
#include "tables/key/key_table.h"
#include "tables/preferences/preferences.h"
#include "tests/support/memory_endpoint.h"

// The benchmark hosts the command queue.
int currentScreenContext() { return KEY_CONTEXT_DEFAULT; }
int showMessage(const char *, const char *, int) { return 1; }

namespace {

// No key table issues this code.
constexpr int endOfRound = 0x7F7F7F7F;

// The keys of the test driver's big models.
const KeyNameEntry navigationKeys[] = {
    {"Left", 0, 0}, {"Right", 0, 1}, {"Up", 0, 2}, {"Down", 0, 3}, {nullptr, 0, 0},
};
const KeyNameEntry statusKeys[] = {{"Status1", 0, 10}, {"Status2", 0, 11}, {nullptr, 0, 0}};
const KeyNameEntry routingKeys[] = {{"RoutingKey", 1, KEY_NUMBER_ANY}, {nullptr, 0, 0}};
const KeyNameEntry *const bigKeys[] = {navigationKeys, statusKeys, routingKeys, nullptr};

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

// 4B group number press.
int verifyKeyPacket(BrailleDisplay *, const unsigned char *bytes, size_t count, size_t *length, void *) {
  if (count == 1) {
    if (bytes[0] != 0x4B) return PACKET_VERIFIER_INVALID;
    *length = 4;
  }
  return PACKET_VERIFIER_INCLUDE;
}

void keyPacketToCommand(benchmark::State &state) {
  loadDefaultPreferences();
  const std::string path = std::string(VORNIX_SOURCE_DIR) + "/tests/drivers/braille/xx/Input/xx/big.ktb";
  OwnedKeyTable table(buildKeyTable(path.c_str(), bigKeys));
  if (!table) {
    state.SkipWithError("big.ktb does not compile");
    return;
  }

  Handler handler;
  startCommandEnvironments();
  pushCommandHandler("bench", KEY_CONTEXT_DEFAULT, countCommand, nullptr, &handler);

  MemoryEndpoint memory;
  BrailleDisplay display;
  initializeBrailleDisplay(&display, 1000, 3);
  display.endpoint = memory.endpoint();
  display.activeKeyTable = table.get();

  std::vector<uint8_t> round;
  for (uint8_t cell = 0; cell < 40; cell += 1) {
    for (uint8_t press : {1, 0}) round.insert(round.end(), {0x4B, 0x01, cell, press});
  }
  for (uint8_t key : {0, 1, 2, 3, 10, 11}) {
    for (uint8_t press : {1, 0}) round.insert(round.end(), {0x4B, 0x00, key, press});
  }
  const size_t packets = round.size() / 4;

  unsigned char packet[4];
  for (auto _ : state) {
    memory.send(round);
    while (readDisplayPacket(&display, nullptr, packet, sizeof(packet), verifyKeyPacket, nullptr)) {
      deliverKeyEvent(&display, packet[1], packet[2], packet[3]);
    }
    handler.roundDone = false;
    queueCommand(endOfRound);
    waitUntilTrue(roundDone, &handler);
  }

  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * packets));
  state.counters["commands"] = benchmark::Counter(handler.commands, benchmark::Counter::kIsRate);

  display.activeKeyTable = nullptr;
  table.reset();
  popCommandEnvironments();
}

BENCHMARK(keyPacketToCommand);

}  // namespace
