#pragma once
// The state of one listing, shared by the engine and its help-screen
// methods (which work on it directly).
#include <optional>
#include <string>
#include <vector>

#include "tables/key/key_table_listing.h"

namespace key_table_listing {

using CharacterString = std::basic_string<Character>;

// Appends UTF-8 text as characters; a byte that starts no character is "?".
void appendUtf8(CharacterString &characters, const char *utf8);

// One bound command as the listing shows it.
struct BindingItem {
  const BoundCommand *command;
  unsigned sequence;         // order of collection
  size_t descriptionLength;  // the text up to here is the description part
  CharacterString text;
};

struct ListingState {
  const KeyTable *table;

  // Written just before the next line, then forgotten.
  std::optional<CharacterString> sectionHeader;
  std::optional<CharacterString> subsectionHeader;

  CharacterString line;

  const KeyTableListMethods *methods;
  void *methodsData;
  KeyTableLineWriter writeLine;
  void *data;

  // Only the help-screen methods indent through the engine.
  bool internalMethods;
  unsigned elementLevel;
  Character elementBullet;

  std::vector<BindingItem> items;
};

// Hands a finished text to the caller's line writer.
int writeListingLine(ListingState &state, const Character *text);

extern const KeyTableListMethods helpScreenListMethods;

}  // namespace key_table_listing
