#pragma once
// The operands of the liblouis-style form: characters with its own escapes,
// and dot numbers.
#include <vector>

#include "core/datafile/datafile.h"

struct LiblouisCharacter {
  Character value;
  bool valid;  // false where a reported escape stood
};

// Up to count characters of one operand (fewer when the operand ends
// first). False when the operand is missing or the line must be dropped.
bool takeLiblouisCharacters(DataFile *file, unsigned count, const char *description,
                            std::vector<LiblouisCharacter> &characters);
// Dots of one cell; a missing operand is reported and gives no dots.
bool takeLiblouisDots(DataFile *file, const char *description, unsigned char *dots);
