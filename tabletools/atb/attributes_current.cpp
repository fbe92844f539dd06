// The program's current attributes table and lookups in any table.
#include <cstdlib>

#include "core/log.h"
#include "tabletools/atb/attributes_table.h"

unsigned char getAttributesDots(const AttributesTable *table, unsigned char attributes) {
  return table->bytes[attributes];
}

void destroyAttributesTable(AttributesTable *table) {
  if (!table || !table->size) return;
  std::free(const_cast<unsigned char *>(table->bytes));
  delete table;
}

int loadAttributesTable(const char *directory, const char *name) {
  AttributesTable *table = nullptr;

  if (name) {
    if (char *path = makeAttributesTablePath(directory, name)) {
      logPrintf(LOG_DEBUG, "compiling attributes table: %s", path);
      table = compileAttributesTable(path);
      if (!table) logPrintf(LOG_ERR, "%s: %s", "cannot compile attributes table", path);
      std::free(path);
    }
  } else {
    table = &builtinAttributesTable;
  }

  if (!table) {
    logPrintf(LOG_ERR, "%s: %s", "cannot load attributes table", name);
    return 0;
  }

  AttributesTable *previous = currentAttributesTable;
  currentAttributesTable = table;
  if (previous != table) destroyAttributesTable(previous);
  return 1;
}
