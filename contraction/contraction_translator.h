#pragma once
// The pieces of the compiled-table translator, shared by its files.
#include "contraction/contract_text.h"

constexpr unsigned char CONTRACTION_DOT7 = 0x40;
constexpr unsigned char CONTRACTION_ALL_DOTS = 0xFF;
// Written, when the table has a rule for it, for a character it does not know.
constexpr Character CONTRACTION_SUBSTITUTE_CHARACTER = 0x1A;

// Character information, computed once per character and table. The
// lookups of the translator's inner loops are inline for the first 256 code
// points once they are known.
ContractionCharacterInfo lookUpContractionCharacterInfo(ContractionTable *table, Character character);

inline const ContractionCharacterInfo *knownLatinCharacterInfo(const ContractionTable *table, Character character) {
  const auto key = static_cast<uint32_t>(character);
  if (key >= CONTRACTION_LATIN_CHARACTER_COUNT) return nullptr;
  if (!(table->latinCharacterKnown[key / 8] & (1u << (key % 8)))) return nullptr;
  return &table->latinCharacterInfo[key];
}

// A copy, as the cache may move with the next lookup.
inline ContractionCharacterInfo getContractionCharacterInfo(ContractionTable *table, Character character) {
  if (const ContractionCharacterInfo *info = knownLatinCharacterInfo(table, character)) return *info;
  return lookUpContractionCharacterInfo(table, character);
}

inline bool testContractionCharacter(ContractionTable *table, Character character, uint32_t mask) {
  if (const ContractionCharacterInfo *info = knownLatinCharacterInfo(table, character)) {
    return (info->attributes & mask) != 0;
  }
  return (lookUpContractionCharacterInfo(table, character).attributes & mask) != 0;
}

inline Character toContractionLowercase(ContractionTable *table, Character character) {
  if (const ContractionCharacterInfo *info = knownLatinCharacterInfo(table, character)) return info->lowercase;
  return lookUpContractionCharacterInfo(table, character).lowercase;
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
