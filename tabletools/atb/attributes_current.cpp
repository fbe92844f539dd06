// The program's current attributes table and lookups in any table.
#include <cstdlib>

#include "core/current_table.h"
#include "tabletools/atb/attributes_table.h"

// Reads dots by direct index, where an unsigned char cannot run past the 256-byte image, and swaps
// or frees whole tables around that.
unsigned char getAttributesDots(const AttributesTable *table, unsigned char attributes) {
  return table->bytes[attributes];
}

void destroyAttributesTable(AttributesTable *table) {
  if (!table || !table->size) return;
  // The image and the struct are separate allocations; the compiler made the struct with new,
  // hence delete.
  std::free(const_cast<unsigned char *>(table->bytes));
  delete table;
}

int loadAttributesTable(const char *directory, const char *name) {
  static const CurrentTableKind<AttributesTable> kind = {
      .name = "attributes",
      .builtin = &builtinAttributesTable,
      .makePath = makeAttributesTablePath,
      .compile = compileAttributesTable,
      .destroy = destroyAttributesTable,
  };
  return swapCurrentTable(currentAttributesTable, kind, directory, name);
}
