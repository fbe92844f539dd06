// Writing cells into the caller's buffer and recording where each input
// character's cells begin. A write that does not fit writes nothing.
#include <cstring>

#include "contraction/contraction_translator.h"
#include "core/charset.h"
#include "tables/preferences/preferences.h"

// Appends cells at outputCurrent, taken from a rule, a character's entry or a sign, and keeps the
// offsets of the input characters. The other put functions end in putOutputCells, which tests the
// free space before copying, so a false result leaves outputCurrent where it was. A count of zero
// succeeds, which lets a rule without cells pass.
bool putOutputCells(ContractionContext *context, const unsigned char *cells, int count) {
  if (count > context->outputEnd - context->outputCurrent) return false;
  if (count > 0) {
    std::memcpy(context->outputCurrent, cells, static_cast<size_t>(count));
    context->outputCurrent += count;
  }
  return true;
}

bool putOutputCell(ContractionContext *context, unsigned char cell) { return putOutputCells(context, &cell, 1); }

bool putContractionReplacement(ContractionContext *context, const ContractionRule *rule, Character character) {
  const unsigned char *cells = contractionRuleCells(rule);
  const int count = rule->replaceLength;

  // Dot 7 marks a capital on the first cell of what stands for it.
  if (prefs.capitalizationMode == CAPITALIZATION_MODE_DOT7 && count > 0 &&
      testContractionCharacter(context->table, character, CTC_UPPERCASE)) {
    // The whole length is tested before the first cell goes out; otherwise that cell could be
    // written alone and the call still fail.
    if (count > context->outputEnd - context->outputCurrent) return false;
    putOutputCell(context, cells[0] | CONTRACTION_DOT7);
    return putOutputCells(context, cells + 1, count - 1);
  }

  return putOutputCells(context, cells, count);
}

bool putContractionCharacter(ContractionContext *context, Character character) {
  ContractionTable *table = context->table;

  if (const ContractionRule *rule = getContractionCharacterInfo(table, character).alwaysRule) {
    return putContractionReplacement(context, rule, character);
  }

  // The low byte of a Unicode braille pattern holds its dots: U+2813 gives the cell 0x13.
  if (isBraillePatternCharacter(character)) return putOutputCell(context, static_cast<unsigned char>(character & 0xFF));

  // The original character is passed on, so a capital still gets dot 7 on the substitute's cells.
  // The substitute itself is excluded because its own lookup has just failed.
  if (character != CONTRACTION_SUBSTITUTE_CHARACTER) {
    if (const ContractionRule *rule = getContractionCharacterInfo(table, CONTRACTION_SUBSTITUTE_CHARACTER).alwaysRule) {
      return putContractionReplacement(context, rule, character);
    }
  }

  return putOutputCell(context, CONTRACTION_ALL_DOTS);
}

bool putContractionSign(ContractionContext *context, TableOffset offset) {
  const auto *sign = static_cast<const unsigned char *>(getContractionTableItem(context->table, offset));
  return putOutputCells(context, sign + 1, sign[0]);
}

void setContractionOffset(ContractionContext *context, const Character *position, int value) {
  // The index counts from inputStart, not from the current position; without an offsets array
  // nothing is recorded.
  if (context->offsets) context->offsets[position - context->inputStart] = value;
}

void clearContractionOffset(ContractionContext *context, const Character *position) {
  setContractionOffset(context, position, -1);
}
