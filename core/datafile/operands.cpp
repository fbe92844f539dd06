// Plain operands of the current line: words, the rest of the line, single
// characters, dot numbers, integers and keywords.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/datafile/datafile.h"
#include "core/datafile/private.h"
#include "core/utf8.h"

// Cuts operands out of the zero-terminated current line and converts or compares them. The take
// functions share two positions in the file: seekNextOperand skips blanks and sets both
// operandStart and the cursor to the operand, then the caller moves the cursor past it. Spans
// point into the line itself and are not terminated, so their length must be passed along with
// them. The parsers and comparisons further down work on such spans or on single characters and
// leave the file alone.
bool seekNextOperand(DataFile *file, const char *description) {
  const Character *position = file->cursor;
  while (*position && isBlankCharacter(*position)) position += 1;
  file->operandStart = file->cursor = position;
  if (*position) return true;
  if (description) logDataFileProblem(file, "%s not specified", description);
  return false;
}

bool takeOperand(DataFile *file, OperandSpan *operand, const char *description) {
  if (!seekNextOperand(file, description)) return false;
  const Character *end = file->cursor;
  while (*end && !isBlankCharacter(*end)) end += 1;
  operand->characters = file->cursor;
  operand->length = static_cast<unsigned>(end - file->cursor);
  file->cursor = end;
  return true;
}

bool takeRestOfLine(DataFile *file, OperandSpan *operand, const char *description) {
  if (!seekNextOperand(file, description)) return false;
  const Character *end = file->cursor;
  while (*end) end += 1;
  // The cursor moves to the terminator before trailing blanks are trimmed, so nothing remains to
  // be taken. The trim needs no lower bound, since seekNextOperand has made sure that the first
  // character is not blank.
  file->cursor = end;
  while (isBlankCharacter(end[-1])) end -= 1;
  operand->characters = file->operandStart;
  operand->length = static_cast<unsigned>(end - file->operandStart);
  return true;
}

// Blanks are returned like other characters and operandStart stays put, which lets
// stepBackCharacters return to it.
bool takeLineCharacter(DataFile *file, Character *character) {
  if (!*file->cursor) return false;
  *character = *file->cursor++;
  return true;
}

bool stepBackCharacters(DataFile *file, unsigned count) {
  // Stepping back ends at operandStart, so it cannot reach an earlier operand. A count that is too
  // large moves nothing.
  unsigned available = static_cast<unsigned>(file->cursor - file->operandStart);
  if (count > available) {
    logDataFileProblem(file, "unget character count out of range: %u > %u", count, available);
    return false;
  }
  file->cursor -= count;
  return true;
}

// Dots are written from 1 but indexed from 0: '1' gives 0 and '8' gives 7.
bool dotCharacterToIndex(Character character, int *index) {
  if (character < '1' || character > '8') return false;
  *index = character - '1';
  return true;
}

// Accepts exactly one set bit: 0x04 gives 2, while 0 and 0x05 match no dot and leave the index
// unset.
bool dotBitToIndex(unsigned char bit, int *index) {
  for (int dot = 0; dot < 8; dot += 1) {
    if (bit == (1u << dot)) {
      *index = dot;
      return true;
    }
  }
  return false;
}

int takeDotOperand(DataFile *file, int *dotIndex) {
  OperandSpan operand;
  if (!takeOperand(file, &operand, "dot number")) return 0;
  // The length is tested first, so that 12 is refused rather than read as dot 1.
  if (operand.length == 1 && dotCharacterToIndex(operand.characters[0], dotIndex)) return 1;

  std::string text = utf8FromCharacters(operand.characters, operand.length);
  logDataFileProblem(file, "invalid braille dot number: %.*s", static_cast<int>(text.size()), text.data());
  return 0;
}

bool parseOperandInteger(int *value, const Character *characters, unsigned length) {
  if (length == 0) return false;

  // An operand rarely needs the heap; leading zeros can make it long all the same.
  char buffer[0x40];
  std::string heap;
  char *text = buffer;
  // The buffer holds 63 characters and the terminator; an operand of 64 or more goes to the heap.
  if (length >= sizeof(buffer)) {
    heap.resize(length + 1);
    text = heap.data();
  }

  for (unsigned index = 0; index < length; index += 1) {
    Character character = characters[index];
    // Only ASCII belongs to a number, and strtol would skip leading blanks.
    if (character <= ' ' || character >= 0x7F) return false;
    text[index] = static_cast<char>(character);
  }
  text[length] = 0;

  char *end;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise be taken for this number's.
  errno = 0;
  // Base 0 lets the prefix choose: 0x10 is 16, 010 is 8 and 10 is ten.
  long result = strtol(text, &end, 0);
  // A character left over, as in 12a, refuses the operand. The int limits are tested separately
  // because long may be wider than int.
  if (*end || errno == ERANGE || result < INT_MIN || result > INT_MAX) return false;
  *value = static_cast<int>(result);
  return true;
}

// Negative when the keyword sorts before the characters, positive when after. A prefix sorts
// first: keyword "ab" against "abc" gives -1, and "abc" against "ab" gives 1.
int compareKeyword(const char *keyword, const Character *characters, unsigned length) {
  for (unsigned index = 0;; index += 1) {
    Character left = static_cast<unsigned char>(keyword[index]);
    // Tested before the span is read at this index, which would be past its end.
    if (index == length) return left ? 1 : 0;
    if (!left) return -1;
    Character a = foldCharacter(left);
    Character b = foldCharacter(characters[index]);
    if (a != b) return a < b ? -1 : 1;
  }
}

int compareKeywords(const char *keyword, const char *other) {
  for (;; keyword += 1, other += 1) {
    Character a = foldCharacter(static_cast<unsigned char>(*keyword));
    Character b = foldCharacter(static_cast<unsigned char>(*other));
    // Equal characters end the loop only at the terminator, where both strings are finished and
    // the result is 0.
    if (a != b || !a) return a < b ? -1 : a > b ? 1 : 0;
  }
}

bool matchesKeyword(const char *keyword, const Character *characters, unsigned length) {
  return compareKeyword(keyword, characters, length) == 0;
}

// Adds one digit to what the value already holds, so callers start from zero: 1F gives 1, then 1 *
// 16 + 15 = 31. A bad digit leaves the value unchanged.
bool parseHexDigit(Character character, unsigned long *value) {
  unsigned digit;
  if (character >= '0' && character <= '9') {
    digit = character - '0';
  } else if (character >= 'a' && character <= 'f') {
    digit = character - 'a' + 10;
  } else if (character >= 'A' && character <= 'F') {
    digit = character - 'A' + 10;
  } else {
    return false;
  }
  *value = (*value << 4) | digit;
  return true;
}

bool parseOctalDigit(Character character, unsigned long *value) {
  if (character < '0' || character > '7') return false;
  *value = (*value << 3) | static_cast<unsigned>(character - '0');
  return true;
}
