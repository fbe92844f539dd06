// The liblouis-style form: the character-definition opcodes only, each
// defining its characters with one cell.
#include <string>
#include <vector>

#include "core/datafile/datafile.h"
#include "tabletools/ttb/liblouis_operands.h"
#include "tabletools/ttb/table_formats.h"

namespace {

// Reads the character-definition lines of a liblouis-style table into a text-table build. Each
// line is dispatched by its opcode, and all opcodes but include end in defineCharacters, which
// takes the characters, then the dots, and gives each character that same cell. The opcodes differ
// only in how many characters they take; the class they name, such as letter or digit, is not
// stored.
constexpr const char *charactersDescription = "character";
constexpr const char *dotsDescription = "braille representation";

TextTableBuild *buildOf(void *data) { return static_cast<TextTableBuild *>(data); }

bool defineCharacters(DataFile *file, void *data, unsigned count, const char *description) {
  std::vector<LiblouisCharacter> characters;
  unsigned char dots;
  if (!takeLiblouisCharacters(file, count, description, characters) ||
      !takeLiblouisDots(file, dotsDescription, &dots)) {
    // True although nothing was defined: a line with bad operands is dropped, and false is kept
    // for a definition that could not be stored.
    return true;
  }

  for (const LiblouisCharacter &character : characters) {
    // A reported escape gives its place no character.
    if (!character.valid) continue;
    if (!defineTextTableCharacter(buildOf(data), character.value, dots)) return false;
  }
  return true;
}

int handleSingleCharacter(DataFile *file, void *data) { return defineCharacters(file, data, 1, charactersDescription); }

// Both characters get the same cell: uplow Aa 1 defines A and a with dot 1 each.
int handleUpperAndLowerCase(DataFile *file, void *data) { return defineCharacters(file, data, 2, "characters"); }

// An include is reported and skipped, so the definitions in the named file are not read.
int handleInclude(DataFile *file, void *) {
  logDataFileProblem(file, "no support for include");
  return 1;
}

const DirectiveEntry liblouisDirectiveEntries[] = {
    {"space", handleSingleCharacter, 0},     {"punctuation", handleSingleCharacter, 0},
    {"digit", handleSingleCharacter, 0},     {"letter", handleSingleCharacter, 0},
    {"lowercase", handleSingleCharacter, 0}, {"uppercase", handleSingleCharacter, 0},
    {"litdigit", handleSingleCharacter, 0},  {"sign", handleSingleCharacter, 0},
    {"math", handleSingleCharacter, 0},      {"decpoint", handleSingleCharacter, 0},
    {"hyphen", handleSingleCharacter, 0},    {"uplow", handleUpperAndLowerCase, 0},
    {"include", handleInclude, 0},
};

DirectiveTable liblouisDirectives = {liblouisDirectiveEntries,
                                     sizeof(liblouisDirectiveEntries) / sizeof(liblouisDirectiveEntries[0]), nullptr, 0,
                                     nullptr};

int processLiblouisLine(DataFile *file, void *data) {
  return dispatchDirective(file, &liblouisDirectives, "lib louis directive", data);
}

}  // namespace

// Dots are written as numbers in this form, so the third argument plays no part.
TextTableBuild *readLiblouisTable(const char *name, FILE *stream, const unsigned char *) {
  return runTextTableCompiler(stream, name, processLiblouisLine);
}
