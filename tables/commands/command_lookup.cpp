// Finding the row of a command code through a copy of the table sorted by
// code, made on first use and freed at exit.
#include <algorithm>
#include <cstdlib>

#include "core/log.h"
#include "core/program.h"
#include "tables/commands/command_table.h"

namespace {

// Held as void * so that the exit action can free it as it stands.
void *sortedCommandRows = nullptr;

const CommandRow *const *getSortedCommandRows() {
  if (!sortedCommandRows) {
    auto rows = static_cast<const CommandRow **>(malloc(commandTableCount * sizeof(const CommandRow *)));
    if (!rows) {
      logOutOfMemory();
      return nullptr;
    }

    for (unsigned index = 0; index < commandTableCount; ++index) rows[index] = &commandTable[index];
    std::stable_sort(rows, rows + commandTableCount, [](const CommandRow *first, const CommandRow *second) {
      return static_cast<int>(first->code) < static_cast<int>(second->code);
    });

    sortedCommandRows = rows;
    freeAtExit("sorted-command-table", &sortedCommandRows);
  }

  return static_cast<const CommandRow *const *>(sortedCommandRows);
}

}  // namespace

const CommandRow *lookupCommand(int code) {
  const CommandRow *const *rows = getSortedCommandRows();
  if (!rows) return nullptr;

  const int key = code & COMMAND_CODE_MASK;
  const CommandRow *const *end = rows + commandTableCount;
  const CommandRow *const *after = std::upper_bound(
      rows, end, key, [](int value, const CommandRow *row) { return value < static_cast<int>(row->code); });
  if (after == rows) return nullptr;

  const CommandRow *row = after[-1];
  const int block = static_cast<int>(row->code) & COMMAND_BLOCK_MASK;
  if (block != (key & COMMAND_BLOCK_MASK)) return nullptr;

  // A block command takes any argument; a plain command must match exactly.
  if (block != 0) return row;
  if ((static_cast<int>(row->code) & COMMAND_ARGUMENT_MASK) == (key & COMMAND_ARGUMENT_MASK)) return row;
  return nullptr;
}
