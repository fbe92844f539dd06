// Looking up what a set of pressed keys is bound to: the combinations of a
// context, with any-key entries standing in for specific keys, and the
// mapped keys that type braille dots.
#include <algorithm>
#include <array>

#include "tables/commands/command_codes.h"
#include "tables/key/key_events_private.h"

namespace {

const KeyContext *existingContext(const KeyTable *table, unsigned context) {
  return context < table->contextCount ? &table->contexts[context] : nullptr;
}

bool keyLess(const KeyValue &first, const KeyValue &second) { return compareKeyValues(&first, &second) < 0; }

// Binary search, so sortedKeyBindings must be in the order of compareKeyCombinations. The lower
// bound may be a mere neighbour of the probe, hence the equality test afterwards.
const KeyBinding *searchBindings(const KeyContext *context, const KeyCombination &probe) {
  KeyBinding *const *begin = context->sortedKeyBindings;
  KeyBinding *const *end = begin + context->keyBindingCount;
  auto found = std::lower_bound(begin, end, probe, [](const KeyBinding *binding, const KeyCombination &combination) {
    return compareKeyCombinations(&binding->keyCombination, &combination) < 0;
  });
  if (found == end || compareKeyCombinations(&(*found)->keyCombination, &probe) != 0) return nullptr;
  return *found;
}

// Every mask over the modifiers, lowest first: the keys whose bit is set
// become any-key entries of their group, so exact keys are preferred.
const KeyBinding *searchMasks(const KeyContext *context, KeyCombination &probe, std::span<const KeyValue> modifiers,
                              bool *partial) {
  const unsigned count = static_cast<unsigned>(modifiers.size());
  // With two modifiers the masks are 0 (both exact), 1 (first any), 2 (second any) and 3 (both
  // any). With no modifiers the loop still runs once, for the immediate key alone. Each added
  // modifier doubles the searches.
  for (unsigned mask = 0; mask < (1U << count); ++mask) {
    for (unsigned index = 0; index < count; ++index) {
      // Every key is copied afresh, because the previous mask replaced numbers and the sort moved
      // entries.
      probe.modifierKeys[index] = modifiers[index];
      if (mask & (1U << index)) probe.modifierKeys[index].number = KEY_NUMBER_ANY;
    }
    // An any-key number can change a key's place, so the probe is sorted again before it is
    // compared.
    std::sort(probe.modifierKeys, probe.modifierKeys + count, keyLess);

    if (const KeyBinding *binding = searchBindings(context, probe)) {
      // A value of -1 marks a placeholder, not a command. It is noted and the search goes on, as a
      // later mask may still find a real binding.
      if (binding->primaryCommand.value == -1) {
        *partial = true;
      } else {
        return binding;
      }
    }
  }
  return nullptr;
}

}  // namespace

const KeyBinding *findKeyBinding(const KeyTable *table, unsigned context, const KeyValue *immediate,
                                 std::span<const KeyValue> modifiers, bool *partial) {
  const KeyContext *keyContext = existingContext(table, context);
  if (!keyContext || !keyContext->sortedKeyBindings || !keyContext->keyBindingCount) return nullptr;
  // Keeps searchMasks within the probe's modifierKeys and limits the number of masks.
  if (modifiers.size() > MAX_MODIFIERS_PER_COMBINATION) return nullptr;

  KeyCombination probe{};
  probe.modifierCount = static_cast<uint8_t>(modifiers.size());
  if (immediate) {
    probe.flags |= KCF_IMMEDIATE_KEY;
    probe.immediateKey = *immediate;
  }

  if (const KeyBinding *binding = searchMasks(keyContext, probe, modifiers, partial)) return binding;

  // Reached after all modifier masks failed with the exact immediate key. An exact immediate key
  // with any-key modifiers therefore wins over an any-key immediate key with exact modifiers.
  if (immediate && immediate->number != KEY_NUMBER_ANY) {
    probe.immediateKey.number = KEY_NUMBER_ANY;
    return searchMasks(keyContext, probe, modifiers, partial);
  }
  return nullptr;
}

int mappedKeysCommand(const KeyTable *table, unsigned context, std::span<const KeyValue> keys) {
  const KeyContext *keyContext = existingContext(table, context);
  if (!keyContext || !keyContext->mappedKeyCount || keys.empty()) return -1;

  MappedKey *const *begin = keyContext->sortedMappedKeys;
  MappedKey *const *end = begin + keyContext->mappedKeyCount;
  uint32_t bits = CMD_PASSDOTS;

  for (const KeyValue &key : keys) {
    auto found = std::lower_bound(begin, end, key, [](const MappedKey *mapped, const KeyValue &value) {
      return compareKeyValues(&mapped->keyValue, &value) < 0;
    });
    // A single unmapped key rejects the whole set, even if the others are mapped.
    if (found == end || compareKeyValues(&(*found)->keyValue, &key) != 0) return -1;
    bits |= (*found)->keyboardFunction->bits;
  }

  const bool dots = bits & COMMAND_ARGUMENT_MASK;
  const bool space = bits & COMMAND_FLAG_SPACE;
  // Dots and space exclude each other: both together give no command, and neither does a set with
  // neither. Keys with argument bits 0x01 and 0x04 combine to 0x05, while space alone goes on with
  // an argument of 0.
  if (dots == space) return -1;

  // The superimposed bits join only typed dots, so a space stays free of them. The space flag has
  // done its work by then and is removed from the result.
  if (dots) bits |= keyContext->superimposedBits;
  bits &= ~static_cast<uint32_t>(COMMAND_FLAG_SPACE);
  return static_cast<int>(bits);
}

void keyGroupCommands(const KeyTable *table, unsigned char group, int *commands, unsigned count) {
  const KeyContext *context = existingContext(table, KEY_CONTEXT_DEFAULT);
  if (!context) return;

  std::fill(commands, commands + count, 0);
  for (unsigned index = 0; index < context->keyBindingCount; ++index) {
    const KeyBinding &binding = context->keyBindings[index];
    const KeyCombination &combination = binding.keyCombination;
    const bool immediate = combination.flags & KCF_IMMEDIATE_KEY;

    const KeyValue *key = nullptr;
    if (!immediate && combination.modifierCount == 1) {
      key = &combination.modifierKeys[0];
    } else if (immediate && combination.modifierCount == 0) {
      key = &combination.immediateKey;
    }

    // Any-key entries name no single key, and the bound on the number protects the caller's array
    // of count entries.
    if (!key || key->group != group || key->number == KEY_NUMBER_ANY || key->number >= count) continue;
    // Bindings are read in table order, so when a key is bound both as an immediate key and as a
    // lone modifier, the later one stays.
    commands[key->number] = binding.primaryCommand.value;
  }
}
