#pragma once
// Applying key presses and releases to a compiled key table: hot keys, the
// set of pressed keys, the binding search, mapped braille-keyboard keys,
// commands held until release, long presses and auto-repeat, context
// switches and the key-event log. The commands found go to the command
// queue.
#include "tables/key/key_table.h"

enum KeyEventResult {
  KEY_EVENT_UNBOUND = 0,  // nothing bound; also every release that is not a hot key
  KEY_EVENT_PARTIAL = 1,  // no command, but the keys begin a longer combination
  KEY_EVENT_COMMAND = 2,
  KEY_EVENT_HOT_KEY = 3,
};

// The most keys down for which a binding is still searched.
constexpr unsigned MAX_KEYS_PER_SEARCH = 10;

KeyEventResult applyKeyEvent(KeyTable *table, unsigned char context, unsigned char group, unsigned char number,
                             bool press);

// Releases the pressed keys one by one, in context 2, until none is left.
void releasePressedKeys(KeyTable *table);

// For each key number of the group below count: the primary command of the
// default context's binding of that key alone, 0 where it has none, -1
// where the key only begins longer combinations. Left alone when the table
// has no default context.
void keyGroupCommands(const KeyTable *table, unsigned char group, int *commands, unsigned count);

// Forgets the command held for the release and any long press, cancelling
// its alarm.
void resetLongPress(KeyTable *table);
