#pragma once
// The pieces of the compiled-table translator, shared by its files.
#include "contraction/contract_text.h"

constexpr unsigned char CONTRACTION_DOT7 = 0x40;
constexpr unsigned char CONTRACTION_ALL_DOTS = 0xFF;
// Written, when the table has a rule for it, for a character it does not know.
constexpr Character CONTRACTION_SUBSTITUTE_CHARACTER = 0x1A;

// Character information, computed once per character and table; a copy, as
// the cache may move with the next lookup.
ContractionCharacterInfo getContractionCharacterInfo(ContractionTable *table, Character character);

inline bool testContractionCharacter(ContractionTable *table, Character character, uint32_t mask) {
  return (getContractionCharacterInfo(table, character).attributes & mask) != 0;
}

inline Character toContractionLowercase(ContractionTable *table, Character character) {
  return getContractionCharacterInfo(table, character).lowercase;
}

// 2 upper case, 1 lower case, 0 neither.
int getContractionCaseState(ContractionTable *table, Character character);
// Both characters are written by "always" rules for the same character.
bool areBrailleEquivalent(ContractionTable *table, Character first, Character second);

bool isBeginningOfWord(const ContractionContext *context);
bool isEndOfWord(const ContractionContext *context);
bool findContractionRule(ContractionContext *context, int length);

// Output: each gives false, writing nothing, when the cells do not fit.
bool putOutputCells(ContractionContext *context, const unsigned char *cells, int count);
bool putOutputCell(ContractionContext *context, unsigned char cell);
bool putContractionReplacement(ContractionContext *context, const ContractionRule *rule, Character character);
bool putContractionCharacter(ContractionContext *context, Character character);
bool putContractionSign(ContractionContext *context, TableOffset offset);
void setContractionOffset(ContractionContext *context, const Character *position, int value);
void clearContractionOffset(ContractionContext *context, const Character *position);

int translateContractionText(ContractionContext *context);

bool isContractionCacheValid(const ContractionContext *context);
void updateContractionCache(const ContractionContext *context);
