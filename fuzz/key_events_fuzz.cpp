// Applies arbitrary streams of key events to the shipped desktop keyboard
// table, with long presses due at once so that their alarms fire too. Each
// input runs the queued commands at its drain steps and at its end, then
// releases every key: nothing may crash or hang, and no key may be left
// pressed.
//
// Input, three bytes per step: an operation, then a group and a number.
// Operation bit 0 presses (else releases); bits 1 and 2 pick the context
// (the default, the menu, context 1, or the group byte as a number); bit 3
// takes the key from the table's own keys (the group and number bytes as
// an index) instead of the raw bytes; bit 4 runs the queued commands first;
// bit 5 switches auto-repeat, bit 6 the braille keyboard; bit 7 puts the
// table back to its first state.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/loop/wait.h"
#include "fuzz/fuzz_support.h"
#include "tables/commands/command_queue.h"
#include "tables/key/key_events.h"
#include "tables/preferences/preferences.h"

namespace {

constexpr int endOfCommands = 0x7F7F7F7F;

KeyTable *table = nullptr;
bool drained = false;

int takeCommand(int command, void *) {
  if (command == endOfCommands) drained = true;
  return 1;
}

int isDrained(void *) { return drained; }

// Every command queued so far reaches the handler, however many repeats
// the alarms add behind it.
void drainCommands() {
  drained = false;
  queueCommand(endOfCommands);
  waitUntilTrue(isDrained, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  silenceStandardError();
  loadDefaultPreferences();

  const std::string path = std::string(VORNIX_SOURCE_DIR) + "/data/tables/Keyboard/desktop.ktb";
  table = buildKeyTable(path.c_str(), keyboardKeyNameTables());
  if (!table) __builtin_trap();
  setKeyTableKeyboardEnabledFlag(table, &prefs.brailleKeyboardEnabled);

  startCommandEnvironments();
  pushCommandHandler("fuzz", KEY_CONTEXT_DEFAULT, takeCommand, nullptr, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  resetKeyTable(table);
  prefs.longPressTime = 0;
  prefs.autorepeatInterval = 0;
  prefs.autorepeat = 1;
  prefs.brailleKeyboardEnabled = 1;

  for (size_t at = 0; at + 3 <= size; at += 3) {
    const uint8_t operation = data[at];
    uint8_t group = data[at + 1];
    uint8_t number = data[at + 2];

    if (operation & 0x80) resetKeyTable(table);
    if (operation & 0x40) prefs.brailleKeyboardEnabled ^= 1;
    if (operation & 0x20) prefs.autorepeat ^= 1;
    if (operation & 0x10) drainCommands();

    unsigned char context = KEY_CONTEXT_DEFAULT;
    switch ((operation >> 1) & 3) {
      case 1:
        context = KEY_CONTEXT_MENU;
        break;
      case 2:
        context = KEY_CONTEXT_UNNAMED;
        break;
      case 3:
        context = group;
        break;
    }

    if ((operation & 0x08) && table->keyNameCount) {
      const KeyNameEntry *entry = table->keyNames[(group << 8 | number) % table->keyNameCount];
      group = entry->group;
      number = entry->number;
    }

    applyKeyEvent(table, context, group, number, operation & 1);
  }

  drainCommands();
  releasePressedKeys(table);
  if (table->pressedKeyCount || table->longPressAlarm) __builtin_trap();
  drainCommands();
  return 0;
}
