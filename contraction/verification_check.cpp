// Checking a verification table: every "contracts" line's text is
// contracted again and compared with the cells the line gives.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "contraction/verification_table.h"
#include "core/datafile/datafile.h"
#include "core/datafile/directives.h"
#include "core/log.h"
#include "core/owned.h"
#include "core/utf8.h"

namespace {

struct VerificationCheck {
  ContractionTable *table;
  bool failed;
};

int processVerificationLine(DataFile *file, void *data) {
  auto *check = static_cast<VerificationCheck *>(data);

  // A bad line has been reported; the lines after it are still checked.
  // Unicode escapes are taken, as the writer gives them to the blanks and
  // controls beyond U+00FF.
  CountedString text;
  if (!takeStringOperand(file, &text, 0, "uncontracted text")) return 1;
  CountedCells expected;
  if (!takeCellsOperand(file, &expected, "contracted braille")) return 1;

  std::vector<unsigned char> cells;
  if (contractWholeText(check->table, text.characters, text.length, cells) == WholeContraction::noMemory) {
    check->failed = true;
    return 0;
  }

  if (cells.size() == expected.length && std::memcmp(cells.data(), expected.cells, cells.size()) == 0) return 1;

  size_t length;
  OwnedText utf8(makeUtf8FromCharacters(text.characters, text.length, &length));
  if (!utf8) {
    check->failed = true;
    return 0;
  }
  logDataFileProblem(file, "%s: expected %s, got %s", utf8.get(),
                     formatCellsAsText(expected.cells, expected.length).c_str(),
                     formatCellsAsText(cells.data(), cells.size()).c_str());
  return 1;
}

const DirectiveEntry verificationDirectives[] = {
    {"contracts", processVerificationLine, 0},
};

DirectiveTable verificationDirectiveTable = {
    verificationDirectives, sizeof(verificationDirectives) / sizeof(verificationDirectives[0]), nullptr, 0, nullptr};

int processVerificationTableLine(DataFile *file, void *data) {
  return dispatchDirective(file, &verificationDirectiveTable, "contraction verification directive", data);
}

}  // namespace

int checkVerificationTable(FILE *stream, const char *name, ContractionTable *table) {
  if (!setTableExtensionVariables(VERIFICATION_TABLE_EXTENSION, VERIFICATION_SUBTABLE_EXTENSION)) return 4;

  VerificationCheck check = {table, false};
  if (!readDataFileStream(nullptr, stream, name, processVerificationTableLine, &check)) return 4;
  return check.failed ? 4 : 0;
}
