#pragma once
// Walking the characters and aliases of a text-table build, in the order the
// writers list them.
#include "tables/text/text_table.h"

struct TextTableCharacterVisit {
  Character character;
  unsigned char dots;
  int code;        // the 8-bit code in the current character set, or -1
  bool isPrimary;  // the character a pattern reads back as
};

// Zero stops the walk.
using TextTableCharacterVisitor = int (*)(const TextTableCharacterVisit *visit, void *data);
using TextTableAliasVisitor = int (*)(const TextTableAlias *alias, void *data);

// With the "charset" option, first the characters of the character set in
// code order, then every other defined character in ascending order; without
// it, every defined character in ascending order. 0 when a visitor stopped.
int forEachTextTableCharacter(TextTableBuild *build, TextTableCharacterVisitor visitor, void *data);
// The stored aliases, sorted by from.
bool forEachTextTableAlias(TextTableBuild *build, TextTableAliasVisitor visitor, void *data);

bool isPrimaryTextTableCharacter(TextTableBuild *build, Character character, unsigned char dots);

// The nearest defined character from start (included) up to limit going
// forwards, or down to 0 going backwards.
bool findDefinedTextTableCharacter(TextTableBuild *build, Character start, Character limit, bool forward,
                                   Character *found);
