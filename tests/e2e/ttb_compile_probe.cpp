// A test program that compiles one text table and prints the dots of the
// characters it is asked about, so that end-to-end cases can run the
// compiler on real files before the text-table tool exists.
//   ttb_compile_probe TABLE [TEXT...]
// Each character of each TEXT gives a line "CHARACTER: DOTS" ("0" for the
// empty cell). Exit 2 without a table, 4 when it does not compile.
#include <cstdio>
#include <cstring>

#include "core/program.h"
#include "core/utf8.h"
#include "tables/text/text_table.h"
#include "tables/text/text_table_compiler.h"

namespace {

void printDots(unsigned char dots) {
  if (!dots) std::fputc('0', stdout);
  for (unsigned dot = 0; dot < 8; ++dot) {
    if (dots & (1u << dot)) std::fputc('1' + dot, stdout);
  }
}

}  // namespace

int main(int argc, char **argv) {
  startProgram(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TABLE [TEXT...]\n", programName);
    return PROGRAM_STATUS_USAGE_ERROR;
  }

  const OwnedTextTable table(buildTextTable(argv[1]));
  if (!table) return PROGRAM_STATUS_FAILURE;

  for (int index = 2; index < argc; ++index) {
    const char *text = argv[index];
    int remaining = static_cast<int>(std::strlen(text));
    while (remaining > 0) {
      const int character = decodeUtf8Character(&text, &remaining);
      if (character == -1) continue;
      writeCharacterUtf8(stdout, character);
      std::fputs(": ", stdout);
      printDots(textTableDotsFor(table.get(), character));
      std::fputc('\n', stdout);
    }
  }
  return PROGRAM_STATUS_SUCCESS;
}
