// The program's current text table.
#include "core/current_table.h"
#include "tables/text/text_table.h"
#include "tables/text/text_table_compiler.h"

// Holds the text table in use, which starts as the built-in one, and replaces it by giving the
// shared swap routine the text-specific path, compile and free functions.
TextTable *currentTextTable = &builtinTextTable;

int swapTextTable(const char *directory, const char *name) {
  static const CurrentTableKind<TextTable> kind = {
      .name = "text",
      .builtin = &builtinTextTable,
      .makePath = textTablePath,
      .compile = buildTextTable,
      .destroy = freeTextTable,
  };
  return swapCurrentTable(currentTextTable, kind, directory, name);
}
