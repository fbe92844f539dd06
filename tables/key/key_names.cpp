// Walking a key-name list entry by entry.
#include "tables/key/key_table.h"

// Walks the arrays of a key-name list in order and returns false as soon as the visitor does so.
bool visitKeyNames(KeyNameList keyNames, KeyNameVisitor visitor, void *data) {
  for (KeyNameList array = keyNames; *array; ++array) {
    if (array != keyNames && !visitor(nullptr, data)) return false;

    for (const KeyNameEntry *entry = *array; entry->name; ++entry) {
      if (!visitor(entry, data)) return false;
    }
  }
  return true;
}
