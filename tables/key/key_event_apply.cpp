// Applying one key press or release to a key table: hot keys, the pressed
// set, the binding search with its fall-back to the default context, the
// key argument, and what is issued now, held until release or armed for a
// long press.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/log.h"
#include "tables/commands/command_codes.h"
#include "tables/commands/command_table.h"
#include "tables/key/key_events_private.h"

namespace {

constexpr unsigned pressedKeysFirstSize = 16;

bool keyLess(const KeyValue &first, const KeyValue &second) { return compareKeyValues(&first, &second) < 0; }

std::span<const KeyValue> pressedKeys(const KeyTable *table) { return {table->pressedKeys, table->pressedKeyCount}; }

KeyValue *findPressedKey(KeyTable *table, const KeyValue &key) {
  KeyValue *end = table->pressedKeys + table->pressedKeyCount;
  KeyValue *found = std::lower_bound(table->pressedKeys, end, key, keyLess);
  return (found != end && compareKeyValues(found, &key) == 0) ? found : nullptr;
}

bool removePressedKey(KeyTable *table, const KeyValue &key) {
  KeyValue *found = findPressedKey(table, key);
  if (!found) return false;
  std::copy(found + 1, table->pressedKeys + table->pressedKeyCount, found);
  table->pressedKeyCount -= 1;
  return true;
}

// False (logged) when the set cannot grow.
bool insertPressedKey(KeyTable *table, const KeyValue &key) {
  if (table->pressedKeyCount == table->pressedKeysSize) {
    const unsigned size = table->pressedKeysSize ? table->pressedKeysSize * 2 : pressedKeysFirstSize;
    auto grown = static_cast<KeyValue *>(realloc(table->pressedKeys, size * sizeof(KeyValue)));
    if (!grown) {
      logOutOfMemory();
      return false;
    }
    table->pressedKeys = grown;
    table->pressedKeysSize = size;
  }

  KeyValue *end = table->pressedKeys + table->pressedKeyCount;
  KeyValue *at = std::upper_bound(table->pressedKeys, end, key, keyLess);
  std::copy_backward(at, end, end + 1);
  *at = key;
  table->pressedKeyCount += 1;
  return true;
}

const HotKey *findHotKey(const KeyTable *table, unsigned context, const KeyValue &key) {
  if (context >= table->contextCount) return nullptr;
  const KeyContext &keyContext = table->contexts[context];
  if (!keyContext.hotKeyCount) return nullptr;

  HotKey *const *begin = keyContext.sortedHotKeys;
  HotKey *const *end = begin + keyContext.hotKeyCount;
  for (const KeyValue &probe : {key, KeyValue{key.group, KEY_NUMBER_ANY}}) {
    auto found = std::lower_bound(begin, end, probe, [](const HotKey *hotKey, const KeyValue &value) {
      return compareKeyValues(&hotKey->keyValue, &value) < 0;
    });
    if (found != end && compareKeyValues(&(*found)->keyValue, &probe) == 0) return *found;
  }
  return nullptr;
}

bool containsKey(const KeyCombination &combination, const KeyValue &key) {
  if ((combination.flags & KCF_IMMEDIATE_KEY) && compareKeyValues(&combination.immediateKey, &key) == 0) return true;
  for (unsigned index = 0; index < combination.modifierCount; ++index) {
    if (compareKeyValues(&combination.modifierKeys[index], &key) == 0) return true;
  }
  return false;
}

constexpr uint16_t keyArgumentRows =
    COMMAND_ROW_OFFSET | COMMAND_ROW_COLUMN | COMMAND_ROW_ROW | COMMAND_ROW_RANGE | COMMAND_ROW_KEYCODE;

// The numbers of the pressed keys that matched any-key entries go into the
// command. False when the argument would carry out of its byte and so name
// another command: the command is then dropped.
bool addKeyArgument(int *command, const KeyBinding &binding, std::span<const KeyValue> keys) {
  const CommandRow *row = lookupCommand(*command);
  if (!row || !(row->flags & keyArgumentRows)) return true;

  std::array<uint8_t, MAX_MODIFIERS_PER_COMBINATION + 1> numbers{};
  unsigned count = 0;
  for (const KeyValue &key : keys) {
    if (!containsKey(binding.keyCombination, key) && count < numbers.size()) numbers[count++] = key.number;
  }

  if (!count) {
    if ((row->flags & COMMAND_ROW_COLUMN) && !(row->flags & COMMAND_ROW_ROUTING)) *command |= COMMAND_ARGUMENT_MASK;
    return true;
  }

  std::sort(numbers.begin(), numbers.begin() + count);
  if ((*command & COMMAND_ARGUMENT_MASK) + numbers[0] > COMMAND_ARGUMENT_MASK) return false;

  if ((row->flags & COMMAND_ROW_RANGE) && count >= 2) {
    *command = static_cast<int>(static_cast<uint32_t>(*command) | (uint32_t{numbers[1]} << COMMAND_HIGH_BYTE_SHIFT));
  }
  *command += numbers[0];
  return true;
}

struct SearchResult {
  const KeyBinding *binding = nullptr;
  int command = -1;
  bool immediate = false;
};

// The immediate-key search with the other keys as modifiers, then all the
// keys as modifiers.
SearchResult searchContext(const KeyTable *table, unsigned context, const KeyValue &key,
                           std::span<const KeyValue> others, std::span<const KeyValue> all, bool *partial) {
  SearchResult result;
  if ((result.binding = findKeyBinding(table, context, &key, others, partial))) {
    result.command = result.binding->primaryCommand.value;
    result.immediate = true;
  } else if ((result.binding = findKeyBinding(table, context, nullptr, all, partial))) {
    result.command = result.binding->primaryCommand.value;
  }
  return result;
}

}  // namespace

KeyEventResult applyKeyEvent(KeyTable *table, unsigned char contextAsked, unsigned char group, unsigned char number,
                             bool press) {
  const KeyValue key{group, number};
  KeyEventResult result = KEY_EVENT_UNBOUND;
  int command = -1;

  if (press && !table->pressedKeyCount) {
    table->currentContext = table->nextContext;
    table->nextContext = table->persistentContext;
  }

  const unsigned context = (contextAsked == KEY_CONTEXT_DEFAULT) ? table->currentContext : contextAsked;

  if (const HotKey *hotKey = findHotKey(table, context, key)) {
    result = KEY_EVENT_HOT_KEY;
    resetLongPress(table);
    const int hotCommand = press ? hotKey->pressCommand.value : hotKey->releaseCommand.value;
    if (hotCommand) {
      command = hotCommand;
      issueKeyCommand(table, command);
    }
  } else {
    const bool wasPressed = removePressedKey(table, key);

    if (press) {
      // The other keys, and all of them with this one, kept apart from the
      // set: it may move when it grows, and when it cannot grow the search
      // still sees every key.
      std::array<KeyValue, MAX_KEYS_PER_SEARCH> otherKeys;
      std::array<KeyValue, MAX_KEYS_PER_SEARCH + 1> allKeys;
      std::span<const KeyValue> others;
      std::span<const KeyValue> all;
      const bool searchable = table->pressedKeyCount <= MAX_KEYS_PER_SEARCH;
      if (searchable) {
        auto end = std::copy(table->pressedKeys, table->pressedKeys + table->pressedKeyCount, otherKeys.begin());
        others = {otherKeys.data(), end};
        end = std::copy(others.begin(), others.end(), allKeys.begin());
        *end++ = key;
        std::sort(allKeys.begin(), end, keyLess);
        all = {allKeys.data(), end};
      }

      bool partial = false;
      SearchResult found;
      if (searchable) found = searchContext(table, context, key, others, all, &partial);
      const bool recorded = insertPressedKey(table, key);

      if (found.command == -1) {
        // Too many keys down for a binding; the mapped keys still type.
        found.command = mappedKeysCommand(table, context, searchable ? all : pressedKeys(table));
      }
      if (found.command == -1 && context != KEY_CONTEXT_DEFAULT && recorded && searchable) {
        found = searchContext(table, KEY_CONTEXT_DEFAULT, key, others, all, &partial);
      }

      if (found.command == -1) {
        command = 0;
        result = partial ? KEY_EVENT_PARTIAL : KEY_EVENT_UNBOUND;
      } else {
        command = found.command;
        result = KEY_EVENT_COMMAND;
      }

      if (!wasPressed) {
        resetLongPress(table);

        int longPressCommand = 0;
        if (found.binding) {
          if (!addKeyArgument(&command, *found.binding, all)) command = 0;
          longPressCommand = found.binding->secondaryCommand.value;
          if (!addKeyArgument(&longPressCommand, *found.binding, all)) longPressCommand = 0;
        }

        if (context == KEY_CONTEXT_UNNAMED) {
          issueKeyCommand(table, command);
        } else {
          bool repeat = false;
          if (!longPressCommand && isRepeatableCommand(command)) longPressCommand = command;
          if (longPressCommand) repeat = isRepeatableCommand(longPressCommand);

          if (found.immediate) {
            issueKeyCommand(table, command);
          } else {
            table->releaseCommand = command;
            command = 0;
            issueKeyCommand(table, command);
          }

          if (longPressCommand) armLongPress(table, longPressCommand, repeat, context, key);
        }
      }
    } else {
      if (table->releaseCommand) {
        command = table->releaseCommand;
        table->releaseCommand = 0;
        issueKeyCommand(table, command);
      }
      resetLongPress(table);
    }
  }

  logKeyEvent(table, press ? "press" : "release", context, key, command);
  return result;
}

void releasePressedKeys(KeyTable *table) {
  while (table->pressedKeyCount) {
    const KeyValue key = table->pressedKeys[0];
    applyKeyEvent(table, KEY_CONTEXT_DEFAULT, key.group, key.number, false);
    // A key the context in use takes as a hot key stays in the set through
    // its release; it goes now, or the loop would never end.
    removePressedKey(table, key);
  }
}
