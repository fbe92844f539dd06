// The contexts of a key table: numbered, created on first mention, found by
// name exactly as written.
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/log.h"
#include "tables/key/key_table_compiler.h"

KeyContext *getKeyContext(KeyTable *table, unsigned number) {
  if (number >= KEY_CONTEXT_LIMIT) return nullptr;

  if (number >= table->contextCount) {
    const unsigned newCount = number + 1;
    auto contexts = static_cast<KeyContext *>(realloc(table->contexts, newCount * sizeof(KeyContext)));
    if (!contexts) {
      logOutOfMemory();
      return nullptr;
    }

    // Every lower number that is missing comes into being too, empty and
    // unnamed.
    memset(&contexts[table->contextCount], 0, (newCount - table->contextCount) * sizeof(KeyContext));
    table->contexts = contexts;
    table->contextCount = newCount;
  }

  return &table->contexts[number];
}

ContextLookup findKeyContext(KeyTableBuild *build, const Character *name, unsigned length, unsigned *number) {
  KeyTable *table = build->table;

  for (unsigned index = 0; index < table->contextCount; ++index) {
    const Character *contextName = table->contexts[index].name;
    if (contextName && wcslen(contextName) == length && wmemcmp(contextName, name, length) == 0) {
      *number = index;
      return ContextLookup::found;
    }
  }

  // Context numbers are bytes: a table has room for no more.
  if (table->contextCount >= KEY_CONTEXT_LIMIT) return ContextLookup::full;

  Character *copy = copyCharacters(name, length);
  if (!copy) return ContextLookup::noMemory;

  const unsigned newNumber = table->contextCount;
  KeyContext *context = getKeyContext(table, newNumber);
  if (!context) {
    free(copy);
    return ContextLookup::noMemory;
  }

  context->name = copy;
  *number = newNumber;
  return ContextLookup::created;
}
