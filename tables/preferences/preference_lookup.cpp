// Finding a preference row by name, or by one of its old names.
#include <algorithm>
#include <array>
#include <cstring>

#include "tables/preferences/preferences.h"

namespace {

// Finds a row by exact name with a binary search over sorted row pointers, because the table
// itself keeps the order of the saved file. The sorted array is built on the first search and
// reused afterwards. A name that matches no row is tried as an old name, which leads to a second
// search for the current one.
constexpr size_t rowCount = PREFERENCE_ROW_COUNT;

bool nameBefore(const PreferenceRow *row, const char *name) { return strcmp(row->name, name) < 0; }

// Names match exactly, so plain byte order serves the binary search.
const std::array<const PreferenceRow *, rowCount> &sortedRows() {
  static const auto rows = [] {
    std::array<const PreferenceRow *, rowCount> sorted{};
    for (size_t index = 0; index < rowCount; index += 1) sorted[index] = &preferenceTable[index];
    std::sort(sorted.begin(), sorted.end(), [](const PreferenceRow *left, const PreferenceRow *right) {
      return strcmp(left->name, right->name) < 0;
    });
    return sorted;
  }();
  return rows;
}

const PreferenceRow *findCurrentName(const char *name) {
  const auto &rows = sortedRows();
  auto found = std::lower_bound(rows.begin(), rows.end(), name, nameBefore);
  // The search stops at the first name not below the wanted one, so equality still needs checking.
  if (found != rows.end() && strcmp((*found)->name, name) == 0) return *found;
  return nullptr;
}

}  // namespace

const PreferenceRow *findPreference(const char *name) {
  if (const PreferenceRow *row = findCurrentName(name)) return row;

  for (unsigned index = 0; index < preferenceAliasCount; index += 1) {
    const PreferenceAlias *alias = &preferenceAliasTable[index];
    if (strcmp(alias->oldName, name) == 0) return findCurrentName(alias->newName);
  }
  return nullptr;
}
