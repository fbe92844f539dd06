#pragma once
// The contraction translator: one entry for compiled and external tables.
#include "contraction/contraction_table.h"

// The state of one call; it lives on the caller's stack.
struct ContractionContext {
  ContractionTable *table;

  const Character *inputStart;
  const Character *inputEnd;
  const Character *inputCurrent;
  // The input character at the cursor, or null.
  const Character *cursor;
  // One entry per input character, or null.
  int *offsets;

  unsigned char *outputStart;
  unsigned char *outputEnd;
  unsigned char *outputCurrent;

  const ContractionRule *currentRule;
  int currentOpcode;
  int currentFindLength;

  // A blank stands for the start and the end of the input.
  Character previousCharacter;
  Character nextCharacter;
  // Of the last unit that left the output empty or ending in a non-blank
  // cell.
  int previousOpcode;
};

// inputLength: characters offered, then consumed; outputLength: cells
// available, then written. offsets (when given) get, for each consumed
// character, the index of its first cell or -1 when it shares the cells of
// the characters before it. cursorOffset is -1 for no cursor.
void contractText(ContractionTable *table, const Character *inputCharacters, int *inputLength, unsigned char *cells,
                  int *outputLength, int *offsets, int cursorOffset);
