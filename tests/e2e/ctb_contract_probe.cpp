// A test program that compiles one contraction table and contracts the texts
// it is given, so that end-to-end cases can run the compiler and the
// translator on real table files before the contraction tool exists.
//   ctb_contract_probe TABLE [TEXT...]
// Each TEXT gives one line: its cells as dot numbers joined by '-' ("0" for
// the empty cell), contracted with capital signs and no expanded word.
// Exit 2 without a table, 4 when it does not compile.
#include <cstdio>
#include <cstring>
#include <vector>

#include "contraction/contract_text.h"
#include "core/program.h"
#include "core/utf8.h"
#include "tables/preferences/preferences.h"

namespace {

void printCell(unsigned char cell) {
  if (!cell) std::fputc('0', stdout);
  for (unsigned dot = 0; dot < 8; ++dot) {
    if (cell & (1u << dot)) std::fputc('1' + dot, stdout);
  }
}

void contractArgument(ContractionTable *table, const char *text) {
  std::vector<Character> characters;
  int remaining = static_cast<int>(std::strlen(text));
  while (remaining > 0) {
    const int character = decodeUtf8Character(&text, &remaining);
    if (character != -1) characters.push_back(character);
  }

  std::vector<unsigned char> cells(characters.size() * 8 + 1);
  int consumed = static_cast<int>(characters.size());
  int written = static_cast<int>(cells.size());
  contractText(table, characters.data(), &consumed, cells.data(), &written, nullptr, -1);

  for (int index = 0; index < written; ++index) {
    if (index) std::fputc('-', stdout);
    printCell(cells[index]);
  }
  std::fputc('\n', stdout);
}

}  // namespace

int main(int argc, char **argv) {
  startProgram(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TABLE [TEXT...]\n", programName);
    return PROGRAM_STATUS_USAGE_ERROR;
  }

  loadDefaultPreferences();
  prefs.expandCurrentWord = 0;
  prefs.capitalizationMode = CAPITALIZATION_MODE_SIGN;

  const OwnedContractionTable table(compileContractionTable(argv[1]));
  if (!table) return PROGRAM_STATUS_FAILURE;

  for (int index = 2; index < argc; ++index) contractArgument(table.get(), argv[index]);
  return PROGRAM_STATUS_SUCCESS;
}
