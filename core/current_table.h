#pragma once
// Making a table of some kind the program's current one: the named table is
// compiled (the built-in one for a null name), and the table it replaces is
// freed unless it was the built-in one.
#include "core/log.h"
#include "core/owned.h"

template <typename Table>
struct CurrentTableKind {
  const char *name;  // "text", "attributes": the word of the messages
  Table *builtin;
  char *(*makePath)(const char *directory, const char *name);
  Table *(*compile)(const char *path);
  void (*destroy)(Table *table);
};

// False (logged) with the current table unchanged when the named one cannot
// be compiled.
template <typename Table>
bool swapCurrentTable(Table *&current, const CurrentTableKind<Table> &kind, const char *directory, const char *name) {
  Table *table = nullptr;

  if (name) {
    if (const OwnedText path{kind.makePath(directory, name)}) {
      logPrintf(LOG_DEBUG, "compiling %s table: %s", kind.name, path.get());
      table = kind.compile(path.get());
      if (!table) logPrintf(LOG_ERR, "cannot compile %s table: %s", kind.name, path.get());
    }
  } else {
    table = kind.builtin;
  }

  if (!table) {
    logPrintf(LOG_ERR, "cannot load %s table: %s", kind.name, name);
    return false;
  }

  Table *previous = current;
  current = table;
  if (previous != table) kind.destroy(previous);
  return true;
}
