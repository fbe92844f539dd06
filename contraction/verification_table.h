#pragma once
// Contraction verification tables (".cvb", include files ".cvi"): data files
// of "contracts" lines, each holding a text and the braille it contracts to,
// written from input lines and checked against the contraction table.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "core/character.h"

struct ContractionTable;
class FileReplacement;

inline constexpr const char *VERIFICATION_TABLE_EXTENSION = ".cvb";
inline constexpr const char *VERIFICATION_SUBTABLE_EXTENSION = ".cvi";

// The name in the tables directory itself, ".cvb" added when it has none.
// Allocated; null when memory runs out.
char *makeVerificationTablePath(const char *directory, const char *name);

// No unit needs more: a replacement and the signs in front of it are at
// most 255 cells each. A translation still short with this much room per
// character never ends.
inline constexpr size_t MOST_CELLS_PER_CHARACTER = 1024;

enum class WholeContraction { complete, incomplete, noMemory };

// Contracts the whole text into cells, growing the buffer until every
// character is consumed. incomplete: the translation stopped short however
// large the buffer grew (the cells are what it gave); noMemory is logged.
WholeContraction contractWholeText(ContractionTable *table, const Character *characters, size_t count,
                                   std::vector<unsigned char> &cells);

// The cells written as the characters of the braille-pattern block, in UTF-8.
std::string formatCellsAsText(const unsigned char *cells, size_t count);

enum class VerificationLineResult {
  written,
  // The line has no "contracts" form; nothing was written.
  emptyText,
  emptyTranslation,
  textTooLong,
  translationTooLong,
  incompleteTranslation,
  // Logged.
  noMemory,
  // errno tells why.
  outputError,
};

// Writes the "contracts" line of one text.
VerificationLineResult writeContractsLine(FILE *stream, ContractionTable *table, const Character *characters,
                                          size_t count);
// Why a line was not written, for the warning.
const char *describeVerificationLineResult(VerificationLineResult result);

// Opens the table to be written through the replacement: the override copy
// when the data-file engine would read that one, missing directories made,
// and the primary override directory when the table's own is not writable.
// Null after a logged failure.
FILE *openVerificationTableOutput(FileReplacement &replacement, const char *path);

// Checks every line of an open table, reporting each text that contracts to
// other cells than its line says. 0 when the table was read, 4 when reading
// failed or memory ran out.
int checkVerificationTable(FILE *stream, const char *name, ContractionTable *table);
