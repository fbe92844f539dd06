// The key names of a key-name list, and the names of single keys for the
// listings and the key-event log.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "core/format.h"
#include "core/log.h"
#include "core/utf8.h"
#include "tables/key/key_table.h"
#include "tables/key/key_table_listing_private.h"

namespace key_table_listing {

// Turns key-name entries into text in two ways. For a listing, writeKeyNameListing walks a
// key-name list, and listKeyName converts the names into a line buffer that is reused from call to
// call and passed to the caller's writer, whose false result ends the walk. For a single key,
// formatKeyName searches the table's own names by bisection, so it needs them sorted by value, as
// they are once the table is built.
void appendUtf8(CharacterString &characters, const char *utf8) {
  int remaining = static_cast<int>(std::strlen(utf8));

  while (remaining > 0) {
    const unsigned char byte = static_cast<unsigned char>(*utf8);
    if (byte < 0x80) {
      characters += static_cast<Character>(byte);
      utf8 += 1;
      remaining -= 1;
      continue;
    }

    // Both the pointer and the count are handed over, since the loop relies on the decoder to move
    // them on; a negative result becomes a question mark.
    int character = decodeUtf8Character(&utf8, &remaining);
    characters += character < 0 ? L'?' : static_cast<Character>(character);
  }
}

}  // namespace key_table_listing

namespace {

using key_table_listing::CharacterString;

struct KeyNameListing {
  KeyTableLineWriter writeLine;
  void *data;
  CharacterString line;
};

bool listKeyName(const KeyNameEntry *entry, void *data) {
  KeyNameListing &listing = *static_cast<KeyNameListing *>(data);

  listing.line.clear();
  // The null entry between two arrays leaves the line empty, so a blank line separates their
  // names.
  if (entry) key_table_listing::appendUtf8(listing.line, entry->name);
  return listing.writeLine(listing.line.c_str(), listing.data);
}

// The first of the table's key names (sorted by value) with this value.
const KeyNameEntry *findKeyName(const KeyTable *table, KeyValue value) {
  const KeyNameEntry *const *begin = table->keyNames;
  const KeyNameEntry *const *end = begin + table->keyNameCount;
  const KeyNameEntry *const *found =
      std::lower_bound(begin, end, value, [](const KeyNameEntry *entry, const KeyValue &key) {
        const KeyValue entryValue = {entry->group, entry->number};
        return compareKeyValues(&entryValue, &key) < 0;
      });

  // The search stops at the first entry not below the value, which may be a greater one or the
  // end.
  if (found == end || (*found)->group != value.group || (*found)->number != value.number) return nullptr;
  return *found;
}

}  // namespace

int writeKeyNameListing(KeyNameList keyNames, KeyTableLineWriter writeLine, void *data) {
  try {
    KeyNameListing listing = {.writeLine = writeLine, .data = data, .line = {}};
    return visitKeyNames(keyNames, listKeyName, &listing);
  } catch (const std::bad_alloc &) {
    // Growing the line can throw; the caller then gets 0, just as when its writer stops the walk.
    logSystemError(ENOMEM, "malloc");
    return 0;
  }
}

size_t formatKeyName(const KeyTable *table, char *buffer, size_t size, const KeyValue *value) {
  // With no room even for a terminator, size - 1 below would wrap around.
  if (!size) return 0;

  int length;
  if (const KeyNameEntry *entry = findKeyName(table, *value)) {
    length = formatString(buffer, size, "%s", entry->name);
  } else if (const KeyNameEntry *group =
                 (value->number != KEY_NUMBER_ANY) ? findKeyName(table, {value->group, KEY_NUMBER_ANY}) : nullptr) {
    // A key without a name of its own is shown by its group's name and its number counted from
    // one: number 4 gives "name.5".
    length = formatString(buffer, size, "%s.%u", group->name, value->number + 1u);
  } else {
    length = formatString(buffer, size, "%s", "?");
  }

  // Keeps the result within the buffer: with a size of 8, a length of 12 becomes 7 and a negative
  // one 0.
  return std::min(static_cast<size_t>(std::max(length, 0)), size - 1);
}

// Walking a key-name list entry by entry.
bool visitKeyNames(KeyNameList keyNames, KeyNameVisitor visitor, void *data) {
  for (KeyNameList array = keyNames; *array; ++array) {
    // This comes before the entries are looked at, so an empty later array still gets its
    // separator call.
    if (array != keyNames && !visitor(nullptr, data)) return false;

    for (const KeyNameEntry *entry = *array; entry->name; ++entry) {
      if (!visitor(entry, data)) return false;
    }
  }
  return true;
}
