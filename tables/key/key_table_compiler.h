#pragma once
// What the parts of the key-table compiler share: the compile state, the
// context store, and the operand parsers the directives are made of.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/datafile/datafile.h"
#include "core/utf8.h"
#include "tables/key/key_table.h"

enum KeyTableHideFlag : uint8_t {
  KTB_HIDE_ON = 0x01,        // "hide on" in this file
  KTB_HIDE_INCLUDED = 0x02,  // included while hiding
};

struct KeyTableBuild {
  const char *path;
  KeyTable *table;

  // The command rows sorted by name, case-insensitively.
  const CommandRow **commands;
  unsigned commandCount;

  BoundCommand nullBoundCommand;
  uint8_t context;
  uint8_t hideFlags;

  // Set when memory ran out; the compilation then fails.
  bool failed;
};

inline bool isHiding(const KeyTableBuild *build) { return build->hideFlags != 0; }

// Marks the compilation as failed after an allocation failure; 0 stops
// reading, as a directive handler's result.
bool keyTableOutOfMemory(KeyTableBuild *build);

// Grows an array held as a pointer and a size so that one more element
// fits; false (logged) when memory runs out.
bool growArray(void **array, unsigned *size, unsigned count, size_t elementSize);

// The same for an array with a count only: its room is the next power of
// two at or above the count.
bool growUnsizedArray(void **array, unsigned count, size_t elementSize);

// Own 0-terminated copies; null (logged) when memory runs out.
Character *copyCharacters(const Character *characters, unsigned length);
Character *copyCharacters(const char *utf8);

// A data-file problem whose format quotes the text with "%.*s".
void logOperandProblem(DataFile *file, const char *format, const Character *characters, unsigned length);

// Contexts. The context of that number, created (with every lower number
// that is missing) when needed; null when memory runs out.
KeyContext *getKeyContext(KeyTable *table, unsigned number);

enum class ContextLookup { found, created, full, noMemory };
// The context of that name, created with the next number when there is
// none.
ContextLookup findKeyContext(KeyTableBuild *build, const Character *name, unsigned length, unsigned *number);

// Operands; each reports its own problems on the file.
bool parseKeyName(DataFile *file, KeyTableBuild *build, const Character *characters, unsigned length, KeyValue *value);
const KeyNameEntry *findKeyName(const KeyTableBuild *build, const Character *characters, unsigned length);
bool parseKeyCombination(DataFile *file, KeyTableBuild *build, const Character *characters, unsigned length,
                         KeyCombination *combination);
// Fills one command for each slot (the rest are the empty command).
bool parseCommands(DataFile *file, KeyTableBuild *build, const Character *characters, unsigned length,
                   BoundCommand *commands, unsigned slots);

// Compiles a source already open, read under the name given (which
// messages show and includes are resolved against).
KeyTable *buildKeyTableFromStream(FILE *stream, const char *name, KeyNameList keyNames);

// The line handler of a key-table source.
int processKeyTableLine(DataFile *file, void *data);

// The checks and sorting after the source has been read; false when memory
// ran out.
bool finishKeyTable(KeyTableBuild *build);

// Sorts items by their UTF-8 names without regard to case, in the order of
// compareKeywords (so that compareKeyword finds them), comparing folded
// copies made once per item; false when memory runs out.

template <typename Item>
bool sortByKeyword(Item **items, unsigned count, const char *(*nameOf)(const Item *item)) {
  try {
    std::vector<Character> folded;
    std::vector<std::pair<size_t, Item *>> order;
    order.reserve(count);

    for (unsigned index = 0; index < count; ++index) {
      order.emplace_back(folded.size(), items[index]);
      for (const char *byte = nameOf(items[index]); *byte; ++byte) {
        folded.push_back(foldCharacter(static_cast<unsigned char>(*byte)));
      }
      folded.push_back(0);
    }

    const Character *text = folded.data();
    std::stable_sort(order.begin(), order.end(), [text](const auto &first, const auto &second) {
      return wcscmp(text + first.first, text + second.first) < 0;
    });

    for (unsigned index = 0; index < count; ++index) items[index] = order[index].second;
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// The key names of the table sorted by name, for the compiler's lookups.
bool collectKeyNames(KeyTable *table, KeyNameList keyNames);
void sortKeyNamesByValue(KeyTable *table);
