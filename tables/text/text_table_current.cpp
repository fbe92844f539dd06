// The program's current text table.
#include <cstdlib>

#include "core/log.h"
#include "tables/text/text_table.h"
#include "tables/text/text_table_compiler.h"

TextTable *currentTextTable = &builtinTextTable;

int swapTextTable(const char *directory, const char *name) {
  TextTable *table = nullptr;

  if (name) {
    if (char *path = textTablePath(directory, name)) {
      logPrintf(LOG_DEBUG, "compiling text table: %s", path);
      table = buildTextTable(path);
      if (!table) logPrintf(LOG_ERR, "%s: %s", "cannot compile text table", path);
      std::free(path);
    }
  } else {
    table = &builtinTextTable;
  }

  if (!table) {
    logPrintf(LOG_ERR, "%s: %s", "cannot load text table", name);
    return 0;
  }

  TextTable *previous = currentTextTable;
  currentTextTable = table;
  if (previous != table) freeTextTable(previous);
  return 1;
}
