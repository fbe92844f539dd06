// Compiling a ".ktb" source into a key table.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>

#include "core/datafile/directives.h"
#include "core/log.h"
#include "tables/key/key_table_compiler.h"

namespace {

// Compiles a source, named by path or given as a stream, into a table that the caller then owns.
// Both entry points run compileKeyTable and differ in the reader they pass. The built-in contexts,
// the key names and the commands, both sorted by name, must be in place before the reader feeds
// lines to processKeyTableLine; finishKeyTable runs after the last line. A failed step gives null,
// and the owning handle frees the partly built table.
struct BuiltInContext {
  unsigned number;
  const char *name;
  const char *title;
};

// Context 1 is not listed, so it gets no name or title here.
const BuiltInContext builtInContexts[] = {
    {KEY_CONTEXT_DEFAULT, "default", "Default Bindings"},
    {KEY_CONTEXT_MENU, "menu", "Menu Bindings"},
};

bool createBuiltInContexts(KeyTable *table) {
  for (const BuiltInContext &builtIn : builtInContexts) {
    KeyContext *context = getKeyContext(table, builtIn.number);
    if (!context) return false;

    context->name = copyCharacters(builtIn.name);
    context->title = copyCharacters(builtIn.title);
    if (!context->name || !context->title) return false;

    // These flags keep the audit from calling a built-in context undefined or unreferenced.
    context->flags |= KCX_DEFINED | KCX_REFERENCED;
    if (builtIn.number != KEY_CONTEXT_DEFAULT) context->flags |= KCX_SPECIAL;
  }
  return true;
}

bool countKeyName(const KeyNameEntry *entry, void *data) {
  if (entry) *static_cast<unsigned *>(data) += 1;
  return true;
}

// Must skip the same null separators as countKeyName, whose count sized the array.
bool storeKeyName(const KeyNameEntry *entry, void *data) {
  if (entry) {
    KeyTable *table = static_cast<KeyTable *>(data);
    table->keyNames[table->keyNameCount++] = entry;
  }
  return true;
}

// Owns the array of pointers that the build borrows, so it has to live until compilation ends.
struct SortedCommands {
  std::unique_ptr<const CommandRow *[]> rows;
  unsigned count = 0;
};

bool sortCommandsByName(SortedCommands &commands) {
  commands.rows.reset(new (std::nothrow) const CommandRow *[commandTableCount]);
  if (!commands.rows) return false;

  // The walk ends at the null name, while the array was sized by commandTableCount, which must
  // cover the named rows.
  for (const CommandRow *row = commandTable; row->name; ++row) commands.rows[commands.count++] = row;
  return sortByKeyword<const CommandRow>(commands.rows.get(), commands.count,
                                         [](const CommandRow *row) { return row->name; });
}

}  // namespace

// Walks the list twice, to count and then to store, and sorts by name for reading the source.
bool collectKeyNames(KeyTable *table, KeyNameList keyNames) {
  unsigned count = 0;
  visitKeyNames(keyNames, countKeyName, &count);

  // An empty list still asks for one element, as malloc(0) may return null and look like a
  // failure.
  table->keyNames = static_cast<const KeyNameEntry **>(malloc((count ? count : 1) * sizeof(const KeyNameEntry *)));
  if (!table->keyNames) return false;

  table->keyNameCount = 0;
  visitKeyNames(keyNames, storeKeyName, table);
  return sortByKeyword<const KeyNameEntry>(table->keyNames, table->keyNameCount,
                                           [](const KeyNameEntry *entry) { return entry->name; });
}

void sortKeyNamesByValue(KeyTable *table) {
  std::sort(table->keyNames, table->keyNames + table->keyNameCount,
            [](const KeyNameEntry *first, const KeyNameEntry *second) {
              // Packed, group * 256 + number orders as the key values do.
              const unsigned firstValue = first->group << 8 | first->number;
              // Group 1, number 255 gives 511 and group 2, number 0 gives 512, so groups stay
              // together.
              const unsigned secondValue = second->group << 8 | second->number;
              if (firstValue != secondValue) return firstValue < secondValue;
              // Equal values fall back on the entry's address, which is list order within an
              // array. std::sort is not stable, and std::less orders pointers even across arrays.
              return std::less<const KeyNameEntry *>()(first, second);
            });
}

namespace {

using SourceReader = int (*)(const char *path, FILE *stream, KeyTableBuild *build);

KeyTable *compileKeyTable(const char *path, FILE *stream, KeyNameList keyNames, SourceReader readSource) {
  if (!setTableExtensionVariables(".ktb", ".kti")) return nullptr;

  // Zeroed memory gives null pointers and zero counts, so freeKeyTable can take the table at any
  // later stage.
  OwnedKeyTable table(static_cast<KeyTable *>(calloc(1, sizeof(KeyTable))));
  if (!table) {
    logOutOfMemory();
    return nullptr;
  }

  if (!createBuiltInContexts(table.get())) return nullptr;
  if (!collectKeyNames(table.get(), keyNames)) return nullptr;

  SortedCommands commands;
  if (!sortCommandsByName(commands)) return nullptr;

  KeyTableBuild build{};
  build.path = path;
  build.table = table.get();
  build.commands = commands.rows.get();
  build.commandCount = commands.count;
  // The command that a slot left empty in the source receives.
  build.nullBoundCommand = {lookupCommand(CMD_NOOP), CMD_NOOP};
  build.context = KEY_CONTEXT_DEFAULT;

  if (!readSource(path, stream, &build)) return nullptr;
  // A failure may be recorded in the build although the reader itself reported success.
  if (build.failed) return nullptr;
  if (!finishKeyTable(&build)) return nullptr;
  // Ownership passes to the caller here; the earlier returns let the handle free the table.
  return table.release();
}

int readSourceFile(const char *path, FILE *, KeyTableBuild *build) {
  return readDataFile(path, processKeyTableLine, build);
}

int readSourceStream(const char *name, FILE *stream, KeyTableBuild *build) {
  return readDataFileStream(nullptr, stream, name, processKeyTableLine, build);
}

}  // namespace

KeyTable *buildKeyTable(const char *path, KeyNameList keyNames) {
  return compileKeyTable(path, nullptr, keyNames, readSourceFile);
}

// The name takes the place of the path, so the audit's messages show it.
KeyTable *buildKeyTableFromStream(FILE *stream, const char *name, KeyNameList keyNames) {
  return compileKeyTable(name, stream, keyNames, readSourceStream);
}
