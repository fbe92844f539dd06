// Cell operands: runs of dot numbers separated by '-', "0" for a cell
// without dots.
#include <string>

#include "core/datafile/datafile.h"
#include "core/datafile/private.h"

static void reportCharacter(DataFile *file, const char *problem, Character character) {
  std::string text = utf8FromCharacters(&character, 1);
  logDataFileProblem(file, "%s: %s", problem, text.c_str());
}

// Returns 1, or 0 after a reported problem. "12-0-3" gives the three bytes 0x03, 0x00 and 0x04.
// The length is set only on success, so after a failure some cells may be overwritten while the
// length is still the old one.
int parseCellsText(DataFile *file, CountedCells *cells, const Character *characters, unsigned length) {
  unsigned count = 0;
  unsigned char cell = 0;
  bool started = false;  // the current cell has a character
  bool empty = false;    // the current cell began with "0"

  // Closes the current cell and resets the state for the next. The limit of 255 is also the
  // largest count the one-byte length can hold.
  auto store = [&]() {
    if (count == COUNTED_CELLS_LIMIT) {
      logDataFileProblem(file, "cells operand too long");
      return false;
    }
    cells->cells[count++] = cell;
    cell = 0;
    started = empty = false;
    return true;
  };

  for (unsigned index = 0; index < length; index += 1) {
    Character character = characters[index];
    int dot;

    if (dotCharacterToIndex(character, &dot)) {
      // A "0" must stand alone in its cell: "01" fails here, "10" and "00" in the last branch.
      if (empty) {
        reportCharacter(file, "invalid dot number", character);
        return 0;
      }
      unsigned char bit = static_cast<unsigned char>(1u << dot);
      if (cell & bit) {
        reportCharacter(file, "dot specified more than once", character);
        return 0;
      }
      cell |= bit;
      started = true;
    } else if (character == '0' && !started) {
      started = empty = true;
    } else if (character == '-') {
      // Rejects a leading '-' and two in a row.
      if (!started) {
        std::string rest = utf8FromCharacters(characters + index, length - index);
        logDataFileProblem(file, "missing cell specification: %.*s", static_cast<int>(rest.size()), rest.data());
        return 0;
      }
      if (!store()) return 0;
    } else {
      reportCharacter(file, "invalid dot number", character);
      return 0;
    }
  }

  // No '-' follows the last cell, so it is stored after the loop; an empty operand or a trailing
  // '-' fails here.
  if (!started) {
    logDataFileProblem(file, "missing cell specification");
    return 0;
  }
  if (!store()) return 0;
  cells->length = static_cast<unsigned char>(count);
  return 1;
}

int takeCellsOperand(DataFile *file, CountedCells *cells, const char *description) {
  OperandSpan operand;
  if (!takeOperand(file, &operand, description)) return 0;
  return parseCellsText(file, cells, operand.characters, operand.length);
}
