#pragma once
// The data-file engine: the line-oriented syntax every table source and the
// configuration file share. It reads a file line by line, decodes UTF-8,
// drops blank and comment lines and hands the rest to a compiler's handler,
// which takes operands with the functions below and usually dispatches the
// first word through its directive table.
#include <sys/types.h>
#include <cstdio>
#include <cwctype>

#include "core/character.h"

// The isspace set, with the wide classes beyond ASCII: what separates
// operands, and the blanks of every table format.
inline bool isBlankCharacter(Character character) {
  if (character < 0x80) return character == ' ' || (character >= '\t' && character <= '\r');
  return iswspace(static_cast<wint_t>(character));
}

// The case fold of keyword comparisons (compareKeyword, compareKeywords).
inline Character foldCharacter(Character character) {
  if (character < 0x80) return (character >= 'A' && character <= 'Z') ? character + ('a' - 'A') : character;
  return static_cast<Character>(towlower(static_cast<wint_t>(character)));
}

struct DataFile;
struct Queue;
using VariableScope = Queue;

// Nonzero goes on with the next line, 0 stops reading the current file.
using DataFileHandler = int (*)(DataFile *file, void *data);

struct DataFile {
  // The name the caller gave; used in messages and to resolve includes.
  const char *name;
  DataFile *includingFile;
  int lineNumber;
  // Identity of the open file, for the include-loop test (0 when unknown).
  dev_t device;
  ino_t inode;
  DataFileHandler handler;
  void *handlerData;
  // DataCondition items, innermost last.
  Queue *conditions;
  VariableScope *variables;
  // Start of the operand most recently sought, and the reading position,
  // both in the current decoded line (which ends with a 0 character).
  const Character *operandStart;
  const Character *cursor;

  // The decoded form of the current line, kept for the next one.
  Character *lineCharacters;
  size_t lineRoom;
  // How many conditions of the current line are running the rest of it.
  unsigned lineConditionDepth;
  // How many includes and line conditions, over all its includers, the
  // reading of this file runs inside (0 for a top-level file).
  unsigned nestingDepth;
  // Set when a line could not be held or an include could not be read, so
  // that a handler stopping the file at it does not make the file count as
  // read.
  bool readingFailed;
};

// No table line comes near this many bytes; a longer one fails the reading
// before it is held whole.
constexpr size_t DATA_FILE_LINE_LIMIT = 0x100000;

// A view into the current line.
struct OperandSpan {
  const Character *characters;
  unsigned length;
};

// String and cell operands after escape expansion: at most 254 characters
// (with a 0 behind the last) and at most 255 cells.
constexpr unsigned COUNTED_STRING_LIMIT = 254;
constexpr unsigned COUNTED_CELLS_LIMIT = 255;

struct CountedString {
  unsigned char length;
  Character characters[COUNTED_STRING_LIMIT + 1];
};

struct CountedCells {
  unsigned char length;
  // Dot n is bit n-1.
  unsigned char cells[COUNTED_CELLS_LIMIT];
};

enum DirectiveFlag : unsigned char {
  DIRECTIVE_UNCONDITIONAL = 0x01,
};

// A null name marks the fallback row: it gets every line whose first word
// names no other row, with the cursor back before that word.
struct DirectiveEntry {
  const char *name;
  DataFileHandler handler;
  unsigned char flags;
};

// A compiler fills entries and count; dispatchDirective fills the rest on
// first use and keeps it for the rest of the run.
struct DirectiveTable {
  const DirectiveEntry *entries;
  unsigned count;
  const DirectiveEntry **sorted;
  unsigned sortedCount;
  const DirectiveEntry *fallback;
};

// Reading files.
int readDataFile(const char *path, DataFileHandler handler, void *data);
int readDataFileStream(DataFile *includer, FILE *stream, const char *name, DataFileHandler handler, void *data);
void logDataFileProblem(const DataFile *file, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Opening a data file: override directories first, include loops refused,
// missing directories created for writing. The includer is given for
// includes only.
FILE *openDataFileStream(const char *path, const char *mode, int optional, const DataFile *includer = nullptr);
// The override directory's copy of a path that openDataFileStream would
// take (allocated), or null when it would use the path itself.
char *findDataFileOverride(const char *path, const DataFile *includer);

// Reads an include file with the including file's handler.
int processIncludedFile(DataFile *file, const Character *characters, unsigned length);

// Operands of the current line. A description names the operand in the
// "%s not specified" problem; null reports nothing.
bool seekNextOperand(DataFile *file, const char *description);
bool takeOperand(DataFile *file, OperandSpan *operand, const char *description);
bool takeRestOfLine(DataFile *file, OperandSpan *operand, const char *description);
bool takeLineCharacter(DataFile *file, Character *character);
bool stepBackCharacters(DataFile *file, unsigned count);

int takeStringOperand(DataFile *file, CountedString *string, int excludeUnicode, const char *description);
int expandEscapes(DataFile *file, CountedString *string, const Character *characters, unsigned length,
                  int excludeUnicode);
int takeDotOperand(DataFile *file, int *dotIndex);
int takeCellsOperand(DataFile *file, CountedCells *cells, const char *description);
int parseCellsText(DataFile *file, CountedCells *cells, const Character *characters, unsigned length);
bool parseOperandInteger(int *value, const Character *characters, unsigned length);

// Keywords compared without regard to case; a keyword longer than the text
// compares greater.
int compareKeyword(const char *keyword, const Character *characters, unsigned length);
int compareKeywords(const char *keyword, const char *other);
bool matchesKeyword(const char *keyword, const Character *characters, unsigned length);

// Adds one digit to a value being built (shifting it by the digit's bits).
using EscapeDigitParser = bool (*)(Character character, unsigned long *value);
bool parseHexDigit(Character character, unsigned long *value);
bool parseOctalDigit(Character character, unsigned long *value);

bool dotCharacterToIndex(Character character, int *index);
bool dotBitToIndex(unsigned char bit, int *index);

// Takes the directive name and runs its row; 1 when the line is done.
int dispatchDirective(DataFile *file, DirectiveTable *table, const char *description, void *data);

// Writers of the same syntax; 0 when a write fails.
int writeHexEscape(FILE *stream, Character character);
int writeEscapedCharacter(FILE *stream, Character character);
int writeEscapedText(FILE *stream, const Character *characters, size_t count);
int writeCellDotNumbers(FILE *stream, unsigned char cell);
int writeCellDots(FILE *stream, unsigned char cell);
int writeCellsAsDots(FILE *stream, const unsigned char *cells, size_t count);
int writeTextAsUtf8(FILE *stream, const Character *characters, size_t count);
