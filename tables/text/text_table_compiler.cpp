// The ".ttb" compiler: four directives of its own beside the standard
// condition, variable and include rows, and the operands they take.
#include "tables/text/text_table_compiler.h"
#include "tables/text/text_table.h"

#include <memory>
#include <string>

#include "core/datafile/datafile.h"
#include "core/datafile/directives.h"
#include "core/owned.h"
#include "core/utf8.h"

namespace {

constexpr const char *unicodeCharacterDescription = "Unicode character";
constexpr const char *localCharacterDescription = "local character";
constexpr const char *cellDescription = "cell";

// The whole of the offending character, so that a character beyond ASCII
// is quoted as valid UTF-8 rather than cut to its first byte.
void reportCellProblem(DataFile *file, const char *problem, Character character) {
  const std::string text = utf8FromCharacters(&character, 1);
  logDataFileProblem(file, "%s: %s", problem, text.c_str());
}

// The void pointer is the build that runTextTableCompiler hands to the reader along with the line
// handler. A handler used with that function must therefore expect a TextTableBuild.
TextTableBuild *buildOf(void *data) { return static_cast<TextTableBuild *>(data); }

// Defines both directions: the character gets the dots, and the pattern reads back as the
// character unless another has claimed it. Both operands are taken before anything changes, so a
// bad one leaves the table as it was. The handler then returns 1, keeping 0 for a definition that
// ran out of memory.
int handleCharDirective(DataFile *file, void *data) {
  Character character;
  unsigned char cell;
  if (!takeUnicodeCharacterOperand(file, &character) || !takeCellOperand(file, &cell)) return 1;
  return defineTextTableCharacter(buildOf(data), character, cell);
}

// Takes the same operands as handleCharDirective but does not claim the pattern for the character.
// If the character already had other dots that read back as it, that older pattern is released.
int handleGlyphDirective(DataFile *file, void *data) {
  Character character;
  unsigned char cell;
  if (!takeUnicodeCharacterOperand(file, &character) || !takeCellOperand(file, &cell)) return 1;
  return setTextTableCharacterDots(buildOf(data), character, cell);
}

int handleByteDirective(DataFile *file, void *data) {
  unsigned char character;
  unsigned char cell;
  if (!takeLocalCharacterOperand(file, &character) || !takeCellOperand(file, &cell)) return 1;
  return defineTextTableLocalCharacter(buildOf(data), character, cell);
}

int handleAliasDirective(DataFile *file, void *data) {
  Character from;
  Character to;
  if (!takeUnicodeCharacterOperand(file, &from) || !takeUnicodeCharacterOperand(file, &to)) return 1;
  // The target is not checked for a definition here, so an alias may come before the row that
  // defines its target.
  return addTextTableAlias(buildOf(data), from, to);
}

const DirectiveEntry textTableDirectiveEntries[] = {
    STANDARD_DATA_FILE_DIRECTIVES,    {"alias", handleAliasDirective, 0}, {"byte", handleByteDirective, 0},
    {"char", handleCharDirective, 0}, {"glyph", handleGlyphDirective, 0},
};

DirectiveTable textTableDirectives = {textTableDirectiveEntries,
                                      sizeof(textTableDirectiveEntries) / sizeof(textTableDirectiveEntries[0]), nullptr,
                                      0, nullptr};

}  // namespace

// Counts decoded characters, not bytes, so one character beyond ASCII passes, while none or
// several are refused. The output is written only on success.
int takeUnicodeCharacterOperand(DataFile *file, Character *character) {
  CountedString string;
  if (!takeStringOperand(file, &string, 0, unicodeCharacterDescription)) return 0;
  if (string.length != 1) {
    const std::string text = utf8FromCharacters(string.characters, string.length);
    logDataFileProblem(file, "not a single %s: %.*s", unicodeCharacterDescription, static_cast<int>(text.size()),
                       text.c_str());
    return 0;
  }
  *character = string.characters[0];
  return 1;
}

int takeLocalCharacterOperand(DataFile *file, unsigned char *character) {
  CountedString string;
  if (!takeStringOperand(file, &string, 1, localCharacterDescription)) return 0;
  // A local character is one byte of the 8-bit character set.
  if (string.length != 1 || static_cast<uint32_t>(string.characters[0]) > 0xFF) {
    const std::string text = utf8FromCharacters(string.characters, string.length);
    logDataFileProblem(file, "invalid %s: %.*s", localCharacterDescription, static_cast<int>(text.size()),
                       text.c_str());
    return 0;
  }
  *character = static_cast<unsigned char>(string.characters[0]);
  return 1;
}

// Accepts three forms: bare dots such as 125, dots in parentheses where blanks may separate them,
// and a lone 0 for the empty cell. Each dot sets the bit at its index, so indexes 0, 1 and 4 give
// 0x01 + 0x02 + 0x10 = 0x13. Empty parentheses also give 0. The output is written only when the
// whole operand is valid.
int takeCellOperand(DataFile *file, unsigned char *cell) {
  if (!seekNextOperand(file, cellDescription)) return 0;
  Character character;
  takeLineCharacter(file, &character);

  Character closing = 0;
  bool mustBeEmpty = false;
  if (character == '(') {
    closing = ')';
  } else if (character == '0') {
    // After 0 only a blank or the end of the line may follow, so 01 is refused with the 1 quoted
    // as the invalid dot.
    mustBeEmpty = true;
  } else {
    // The character was not a prefix but the first dot itself, so it goes back for the loop to
    // read.
    stepBackCharacters(file, 1);
  }

  unsigned char dots = 0;
  while (takeLineCharacter(file, &character)) {
    if (closing) {
      if (character == closing) {
        closing = 0;
        break;
      }
      if (isBlankCharacter(character)) continue;
    } else if (isBlankCharacter(character)) {
      // A blank ends the bare form and is put back, leaving the line positioned at the separator.
      // Inside parentheses blanks are skipped instead.
      stepBackCharacters(file, 1);
      break;
    }

    int index;
    if (mustBeEmpty || !dotCharacterToIndex(character, &index)) {
      reportCellProblem(file, "invalid dot number", character);
      return 0;
    }
    const auto dot = static_cast<unsigned char>(1u << index);
    // In 121 the second 1 finds its bit already set and the cell is refused, rather than quietly
    // read as 12.
    if (dots & dot) {
      reportCellProblem(file, "duplicate dot number", character);
      return 0;
    }
    dots |= dot;
  }

  // Still set only when the line ended before the closing parenthesis, as in (12.
  if (closing) {
    logDataFileProblem(file, "incomplete cell");
    return 0;
  }
  *cell = dots;
  return 1;
}

int processTextTableLine(DataFile *file, void *data) {
  return dispatchDirective(file, &textTableDirectives, "text table directive", data);
}

TextTableBuild *compileTextTableStream(FILE *stream, const char *name) {
  return runTextTableCompiler(stream, name, processTextTableLine);
}

TextTable *buildTextTable(const char *path) {
  const OwnedStream stream(openDataFileStream(path, "r", 0));
  if (!stream) return nullptr;

  TextTable *table = nullptr;
  if (TextTableBuild *build = compileTextTableStream(stream.get(), path)) {
    table = finishTextTable(build);
    // Needed whether or not finishTextTable succeeded. After success the area is empty and only
    // the scaffolding goes; after failure the image is freed too.
    freeTextTableBuild(build);
  }
  return table;
}

// Reading a text-table source into a finished build, whatever reads its lines.
TextTableBuild *runTextTableCompiler(FILE *stream, const char *name, DataFileHandler handler) {
  if (!setTableExtensionVariables(".ttb", ".tti")) return nullptr;
  TextTableBuild *build = createTextTableBuild();
  if (!build) return nullptr;

  // The order matters: aliases are stored only after the whole source has been read, because they
  // are sorted once and written as one array. The exhausted test catches a lost definition even
  // when reading itself reports success. On success the caller owns the build; on any failure it
  // is freed below.
  if (readDataFileStream(nullptr, stream, name, handler, build) && !build->exhausted && storeTextTableAliases(build)) {
    return build;
  }
  freeTextTableBuild(build);
  return nullptr;
}
