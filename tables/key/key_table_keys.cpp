// Key names and key combinations as a key-table source writes them:
// "Name", "Group.N" for one key of a group, and names joined by '+' with an
// optional '!' before the immediate key.
#include <algorithm>
#include <cstring>

#include "tables/key/key_table_compiler.h"

// Resolves the written form of keys against the table's key names and builds key combinations from
// it. parseKeyCombination cuts its text at each '+', has parseKeyName turn each part into a group
// and number through the binary search in findKeyName, and files the result as a modifier or as
// the immediate key. The search relies on the table's keyNames being sorted in the order of
// compareKeyword; in any other order names would be missed. Problems are logged where they are
// found, and false goes straight up to the caller.
const KeyNameEntry *findKeyName(const KeyTableBuild *build, const Character *characters, unsigned length) {
  const KeyTable *table = build->table;
  const KeyNameEntry *const *begin = table->keyNames;
  const KeyNameEntry *const *end = begin + table->keyNameCount;

  const KeyNameEntry *const *found =
      std::lower_bound(begin, end, 0, [characters, length](const KeyNameEntry *entry, int) {
        return compareKeyword(entry->name, characters, length) < 0;
      });
  if (found != end && compareKeyword((*found)->name, characters, length) == 0) return *found;
  return nullptr;
}

bool parseKeyName(DataFile *file, KeyTableBuild *build, const Character *characters, unsigned length, KeyValue *value) {
  const Character *dot = std::find(characters, characters + length, '.');
  const unsigned nameLength = dot - characters;

  if (dot != characters + length) {
    if (nameLength == 0) {
      logOperandProblem(file, "missing key group name: %.*s", characters, length);
      return false;
    }

    if (dot + 1 == characters + length) {
      logOperandProblem(file, "missing key number: %.*s", characters, length);
      return false;
    }
  }

  const KeyNameEntry *entry = findKeyName(build, characters, nameLength);
  if (!entry) {
    logOperandProblem(file, "unknown key name: %.*s", characters, nameLength);
    return false;
  }

  value->group = entry->group;
  value->number = entry->number;
  if (nameLength == length) return true;

  const Character *numberText = dot + 1;
  const unsigned numberLength = characters + length - numberText;
  int number;
  if (!parseOperandInteger(&number, numberText, numberLength) || number < 1 || number > KEY_NUMBER_ANY) {
    logOperandProblem(file, "invalid key number: %.*s", numberText, numberLength);
    return false;
  }

  if (entry->number != KEY_NUMBER_ANY) {
    logOperandProblem(file, "not a key group: %.*s", characters, nameLength);
    return false;
  }

  // Sources count keys from 1, the table from 0: "Group.1" is stored as number 0. The largest
  // number accepted, KEY_NUMBER_ANY, becomes one less, so a single key can never be mistaken for
  // the whole group.
  value->number = static_cast<uint8_t>(number - 1);
  return true;
}

namespace {

bool isAnyKey(const KeyValue &key) { return key.number == KEY_NUMBER_ANY; }

// A key already in the combination; the same any-key may be given more than
// once (for a range of routing keys, say).
bool holdsKey(const KeyCombination *combination, const KeyValue &key) {
  if (isAnyKey(key)) return false;
  for (unsigned index = 0; index < combination->modifierCount; ++index) {
    if (compareKeyValues(&combination->modifierKeys[index], &key) == 0) return true;
  }
  return false;
}

// Keeps the modifier keys sorted while their positions remember the order
// in which they were written.
void insertModifier(KeyCombination *combination, const KeyValue &key) {
  unsigned index = combination->modifierCount;
  while (index > 0 && compareKeyValues(&combination->modifierKeys[index - 1], &key) > 0) --index;

  for (unsigned moved = combination->modifierCount; moved > index; --moved) {
    combination->modifierKeys[moved] = combination->modifierKeys[moved - 1];
  }
  // Positions at or past the gap follow their keys up by one. With C and then A written, the keys
  // are [A, C] and the positions [1, 0]; adding B opens a gap at 1 and gives keys [A, B, C] with
  // positions [2, 0, 1], which still reads C, A, B.
  for (unsigned position = 0; position < combination->modifierCount; ++position) {
    if (combination->modifierPositions[position] >= index) combination->modifierPositions[position] += 1;
  }

  combination->modifierKeys[index] = key;
  combination->modifierPositions[combination->modifierCount] = static_cast<uint8_t>(index);
  combination->modifierCount += 1;
}

}  // namespace

bool parseKeyCombination(DataFile *file, KeyTableBuild *build, const Character *characters, unsigned length,
                         KeyCombination *combination) {
  *combination = {};
  const Character *next = characters;
  const Character *end = characters + length;

  while (true) {
    const Character *plus = std::find(next, end, '+');
    const bool last = plus == end;

    bool immediate = false;
    // The '!' counts only in the last part; in an earlier one it stays in the name that is looked
    // up. A lone '!' leaves an empty part, reported as a missing key.
    if (last && next < end && *next == '!') {
      immediate = true;
      next += 1;
    }

    if (next == plus) {
      logDataFileProblem(file, last ? "missing key" : "missing modifier key");
      return false;
    }

    KeyValue key;
    if (!parseKeyName(file, build, next, plus - next, &key)) return false;

    if (holdsKey(combination, key)) {
      logOperandProblem(file, last ? "duplicate key: %.*s" : "duplicate modifier key: %.*s", next, plus - next);
      return false;
    }

    if (immediate) {
      combination->immediateKey = key;
      combination->flags |= KCF_IMMEDIATE_KEY;
    } else {
      // Checked before inserting, since insertModifier writes at the current count without a check
      // of its own. The immediate key takes no modifier slot.
      if (combination->modifierCount == MAX_MODIFIERS_PER_COMBINATION) {
        logDataFileProblem(file, "too many modifier keys");
        return false;
      }
      insertModifier(combination, key);
    }

    // Modifiers and the immediate key both count here; the listing leaves details out of a
    // command's description when the count is not 0.
    if (isAnyKey(key)) combination->anyKeyCount += 1;
    if (last) return true;
    next = plus + 1;
  }
}
