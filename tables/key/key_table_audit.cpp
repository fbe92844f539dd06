// After the source has been read: the audit of the contexts, the hidden
// placeholders that let a partial combination be recognised, and the sorted
// views that key events are looked up in.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cwchar>
#include <new>
#include <set>

#include "core/log.h"
#include "tables/key/key_table_compiler.h"

namespace {

// Finishes a table once its source has been read. finishKeyTable takes the contexts in turn: a
// context is audited, given its placeholders, trimmed to size and then given its sorted views. The
// views point into the item arrays, so the bindings must have stopped growing and moving before
// the views are made. Audit findings are logged without failing the build, whereas running out of
// memory makes it return false.
void auditContext(const KeyTableBuild *build, const KeyContext *context) {
  if (!context->name || (context->flags & KCX_SPECIAL)) return;

  const char *problem = nullptr;
  // The first problem that applies is the one reported, so a context that is both undefined and
  // empty is called undefined.
  if (!(context->flags & KCX_DEFINED)) {
    problem = "undefined context";
  } else if (!(context->flags & KCX_REFERENCED)) {
    problem = "unreferenced context";
  } else if (!context->keyBindingCount && !context->mappedKeyCount && !context->superimposedBits &&
             !context->hotKeyCount) {
    problem = "empty context";
  }

  if (problem) {
    const std::string name = utf8FromCharacters(context->name, wcslen(context->name));
    logDataFileProblem(nullptr, "%s: %s: %s", build->path, problem, name.c_str());
  }
}

// A modifier set packed for quick comparison: the count, then each key as
// group * 256 + number (which orders as the key values do), zeros after.
using ModifierSet = std::array<uint16_t, MAX_MODIFIERS_PER_COMBINATION + 1>;

// Group 2, number 5 gives 2 * 256 + 5 = 517, which lies above every key of group 1.
uint16_t packKey(const KeyValue &key) { return static_cast<uint16_t>(key.group << 8 | key.number); }

// Adds a hidden binding without a command for a packed modifier set. The set is already in key
// order, so the positions simply count up. The bindings may move here, which makes earlier
// pointers and references into them stale.
bool appendPlaceholder(KeyContext *context, const ModifierSet &set) {
  if (!growArray(reinterpret_cast<void **>(&context->keyBindings), &context->keyBindingsSize, context->keyBindingCount,
                 sizeof(KeyBinding))) {
    return false;
  }

  KeyBinding placeholder{};
  placeholder.primaryCommand = {nullptr, -1};
  placeholder.secondaryCommand = {nullptr, -1};
  placeholder.flags = KBF_HIDDEN;

  KeyCombination &combination = placeholder.keyCombination;
  combination.modifierCount = static_cast<uint8_t>(set[0]);
  for (unsigned index = 0; index < combination.modifierCount; ++index) {
    const KeyValue key{static_cast<uint8_t>(set[index + 1] >> 8), static_cast<uint8_t>(set[index + 1] & 0xFF)};
    combination.modifierKeys[index] = key;
    combination.modifierPositions[index] = static_cast<uint8_t>(index);
    if (key.number == KEY_NUMBER_ANY) combination.anyKeyCount += 1;
  }

  context->keyBindings[context->keyBindingCount++] = placeholder;
  return true;
}

// Every set of keys that begins a longer combination gets a binding, so
// that pressing it can be told apart from pressing nothing bound. The
// subsets of a binding's modifiers come from a bitmask over them.
bool addPlaceholders(KeyContext *context) {
  // The modifier sets that already have a binding without an immediate key, written or added, so
  // that a set gets no second one.
  std::set<ModifierSet> known;
  // Taken before anything is appended, so that the placeholders are not themselves expanded.
  const unsigned written = context->keyBindingCount;

  // Packs the modifiers picked by the mask, counting them in element 0. For keys 0x0102, 0x0105
  // and 0x0203, mask 5 (binary 101) gives 2, 0x0102, 0x0203. Since the modifiers are sorted, equal
  // sets pack equally.
  auto subset = [](const KeyCombination &combination, unsigned mask) {
    ModifierSet set{};
    for (unsigned key = 0; key < combination.modifierCount; ++key) {
      if (mask & (1U << key)) set[++set[0]] = packKey(combination.modifierKeys[key]);
    }
    return set;
  };

  // Written sets are all entered before any placeholder is made; otherwise a short combination
  // written after a longer one would get a duplicate.
  for (unsigned index = 0; index < written; ++index) {
    const KeyCombination &combination = context->keyBindings[index].keyCombination;
    if (!(combination.flags & KCF_IMMEDIATE_KEY)) known.insert(subset(combination, ~0U));
  }

  // A set already known counts as success, so false means that the array could not grow.
  auto add = [&](const ModifierSet &set) { return !known.insert(set).second || appendPlaceholder(context, set); };

  for (unsigned index = 0; index < written; ++index) {
    // A copy: appending placeholders may move the bindings.
    const KeyCombination combination = context->keyBindings[index].keyCombination;
    const unsigned all = (1U << combination.modifierCount) - 1;

    // With an immediate key, the full modifier set is itself a beginning of the combination;
    // without one, it is the binding itself.
    if ((combination.flags & KCF_IMMEDIATE_KEY) && combination.modifierCount && !add(subset(combination, all))) {
      return false;
    }

    // Runs through the proper, non-empty subsets: three modifiers give all = 7 and masks 6 down to
    // 1. With one modifier or none the body does not run.
    for (unsigned mask = all; mask-- > 1;) {
      if (!add(subset(combination, mask))) return false;
    }
  }

  return true;
}

// Leaves the items in place and sorts pointers to them; equal items keep their order in the array.
// An empty array leaves the view untouched. The context owns the result.
template <typename Item, typename Less>
bool makeSortedView(Item *items, unsigned count, Item ***view, Less less) {
  if (!count) return true;

  auto pointers = static_cast<Item **>(malloc(count * sizeof(Item *)));
  if (!pointers) {
    logOutOfMemory();
    return false;
  }

  for (unsigned index = 0; index < count; ++index) pointers[index] = &items[index];
  std::stable_sort(pointers, pointers + count, less);
  *view = pointers;
  return true;
}

bool finishContext(KeyContext *context) {
  if (!addPlaceholders(context)) return false;

  if (context->keyBindingCount < context->keyBindingsSize) {
    // Freed by hand, because what realloc does with a size of zero varies.
    if (context->keyBindingCount == 0) {
      free(context->keyBindings);
      context->keyBindings = nullptr;
      context->keyBindingsSize = 0;
    } else if (void *shrunk = realloc(context->keyBindings, context->keyBindingCount * sizeof(KeyBinding))) {
      context->keyBindings = static_cast<KeyBinding *>(shrunk);
      context->keyBindingsSize = context->keyBindingCount;
    }
  }

  // A view made before a later one fails is already stored in the context, so it is freed with the
  // table.
  return makeSortedView(context->keyBindings, context->keyBindingCount, &context->sortedKeyBindings,
                        [](const KeyBinding *first, const KeyBinding *second) {
                          return compareKeyCombinations(&first->keyCombination, &second->keyCombination) < 0;
                        }) &&
         makeSortedView(context->hotKeys, context->hotKeyCount, &context->sortedHotKeys,
                        [](const HotKey *first, const HotKey *second) {
                          return compareKeyValues(&first->keyValue, &second->keyValue) < 0;
                        }) &&
         makeSortedView(context->mappedKeys, context->mappedKeyCount, &context->sortedMappedKeys,
                        [](const MappedKey *first, const MappedKey *second) {
                          return compareKeyValues(&first->keyValue, &second->keyValue) < 0;
                        });
}

}  // namespace

bool finishKeyTable(KeyTableBuild *build) {
  KeyTable *table = build->table;

  // The set and string operations report a lack of memory by throwing; it is turned into the same
  // false as a failed malloc.
  try {
    for (unsigned number = 0; number < table->contextCount; ++number) {
      KeyContext *context = &table->contexts[number];
      auditContext(build, context);
      if (!finishContext(context)) return false;
    }
  } catch (const std::bad_alloc &) {
    logOutOfMemory();
    return false;
  }

  // Names were in name order while the source was read; lookups by key need value order.
  sortKeyNamesByValue(table);
  resetKeyTable(table);
  return true;
}
