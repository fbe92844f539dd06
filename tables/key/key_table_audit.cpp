// After the source has been read: the audit of the contexts, the hidden
// placeholders that let a partial combination be recognised, and the sorted
// views that key events are looked up in.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <new>
#include <set>

#include "core/log.h"
#include "tables/key/key_table_compiler.h"

namespace {

void auditContext(const KeyTableBuild *build, const KeyContext *context) {
  if (!context->name || (context->flags & KCX_SPECIAL)) return;

  const char *problem = nullptr;
  if (!(context->flags & KCX_DEFINED)) {
    problem = "undefined context";
  } else if (!(context->flags & KCX_REFERENCED)) {
    problem = "unreferenced context";
  } else if (!context->keyBindingCount && !context->mappedKeyCount && !context->superimposedBits &&
             !context->hotKeyCount) {
    problem = "empty context";
  }

  if (problem) {
    const std::string name = utf8Text(context->name, wcslen(context->name));
    logDataFileProblem(nullptr, "%s: %s: %s", build->path, problem, name.c_str());
  }
}

struct ModifierSet {
  uint8_t count = 0;
  KeyValue keys[MAX_MODIFIERS_PER_COMBINATION];

  bool operator<(const ModifierSet &other) const {
    if (count != other.count) return count < other.count;
    for (unsigned index = 0; index < count; ++index) {
      if (int relation = compareKeyValues(&keys[index], &other.keys[index])) return relation < 0;
    }
    return false;
  }
};

ModifierSet modifierSetOf(const KeyCombination &combination) {
  ModifierSet set;
  set.count = combination.modifierCount;
  std::copy_n(combination.modifierKeys, set.count, set.keys);
  return set;
}

bool appendPlaceholder(KeyContext *context, const ModifierSet &set) {
  if (!growArray(reinterpret_cast<void **>(&context->keyBindings), &context->keyBindingsSize,
                 context->keyBindingCount, sizeof(KeyBinding))) {
    return false;
  }

  KeyBinding placeholder{};
  placeholder.primaryCommand = {nullptr, -1};
  placeholder.secondaryCommand = {nullptr, -1};
  placeholder.flags = KBF_HIDDEN;

  KeyCombination &combination = placeholder.keyCombination;
  combination.modifierCount = set.count;
  for (unsigned index = 0; index < set.count; ++index) {
    combination.modifierKeys[index] = set.keys[index];
    combination.modifierPositions[index] = static_cast<uint8_t>(index);
    if (set.keys[index].number == KEY_NUMBER_ANY) combination.anyKeyCount += 1;
  }

  context->keyBindings[context->keyBindingCount++] = placeholder;
  return true;
}

// Every set of keys that begins a longer combination gets a binding, so
// that pressing it can be told apart from pressing nothing bound. The
// subsets come from a bitmask over the modifiers, largest first.
bool addPlaceholders(KeyContext *context) {
  std::set<ModifierSet> known;
  const unsigned written = context->keyBindingCount;

  for (unsigned index = 0; index < written; ++index) {
    const KeyCombination &combination = context->keyBindings[index].keyCombination;
    if (!(combination.flags & KCF_IMMEDIATE_KEY)) known.insert(modifierSetOf(combination));
  }

  auto add = [&](const ModifierSet &set) { return !known.insert(set).second || appendPlaceholder(context, set); };

  for (unsigned index = 0; index < written; ++index) {
    // A copy: appending placeholders may move the bindings.
    const KeyCombination combination = context->keyBindings[index].keyCombination;
    const ModifierSet whole = modifierSetOf(combination);

    if ((combination.flags & KCF_IMMEDIATE_KEY) && whole.count && !add(whole)) return false;

    const unsigned count = whole.count;
    const unsigned all = (1U << count) - 1;
    for (unsigned size = count - (count ? 1 : 0); size > 0; --size) {
      for (unsigned mask = 1; mask < all; ++mask) {
        if (static_cast<unsigned>(std::popcount(mask)) != size) continue;

        ModifierSet subset;
        for (unsigned key = 0; key < count; ++key) {
          if (mask & (1U << key)) subset.keys[subset.count++] = whole.keys[key];
        }
        if (!add(subset)) return false;
      }
    }
  }

  return true;
}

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
    if (context->keyBindingCount == 0) {
      free(context->keyBindings);
      context->keyBindings = nullptr;
      context->keyBindingsSize = 0;
    } else if (void *shrunk = realloc(context->keyBindings, context->keyBindingCount * sizeof(KeyBinding))) {
      context->keyBindings = static_cast<KeyBinding *>(shrunk);
      context->keyBindingsSize = context->keyBindingCount;
    }
  }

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

  sortKeyNamesByValue(table);
  resetKeyTable(table);
  return true;
}
