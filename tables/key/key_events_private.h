#pragma once
// What the parts of key-event processing share: the binding search, the
// mapped braille-keyboard keys, issuing and logging commands, long presses.
#include <span>

#include "tables/key/key_events.h"

// The binding whose combination is the immediate key (or none) with the
// given keys as modifiers; keys that match any-key entries are tried after
// exact ones. partial is set when a placeholder of a longer combination was
// met. Null when the context does not exist or there are too many keys.
const KeyBinding *findKeyBinding(const KeyTable *table, unsigned context, const KeyValue *immediate,
                                 std::span<const KeyValue> modifiers, bool *partial);

// The PASSDOTS command that mapped keys give when all the keys are mapped
// in the context, else -1.
int mappedKeysCommand(const KeyTable *table, unsigned context, std::span<const KeyValue> keys);

// Whether holding a key down repeats the command (by the preferences).
bool isRepeatableCommand(int command);

// Turns the command into what the settings ask for (the braille keyboard
// switched off, a context switch) and queues it.
void issueKeyCommand(KeyTable *table, int command);

// One line of the key-event log, when it is switched on; command -1 means
// that nothing was issued.
void logKeyEvent(const KeyTable *table, const char *action, unsigned context, const KeyValue &key, int command);

// Holds the long-press command of the key just pressed and arms the alarm
// that issues it after the long-press time.
void armLongPress(KeyTable *table, int command, bool repeat, unsigned context, const KeyValue &key);
