// Directive dispatch: the line's first word looked up in a compiler's
// directive table, sorted once for binary search.
#include <algorithm>
#include <new>
#include <string>

#include "core/datafile/datafile.h"
#include "core/datafile/directives.h"
#include "core/datafile/private.h"
#include "core/log.h"

// Takes the first word of a line, finds its entry by binary search and runs that entry's handler,
// or the fallback's when no name matches. The first dispatch builds the sorted index, a set of
// pointers into the table's own entries, so those must stay in place afterwards. Sorting uses
// compareKeywords and searching uses compareKeyword, and the search works only while both give the
// same order.
static const DirectiveEntry emptyFallbackEntry = {nullptr, nullptr, 0};

static bool prepareDirectiveTable(DirectiveTable *table) {
  if (table->sorted) return true;

  const DirectiveEntry *fallback = nullptr;
  unsigned named = 0;
  for (unsigned index = 0; index < table->count; index += 1) {
    if (table->entries[index].name) {
      named += 1;
    } else if (!fallback) {
      // The first nameless entry becomes the fallback; further nameless ones are ignored.
      fallback = &table->entries[index];
    }
  }

  // Never empty, so that a prepared table is told apart by its pointer.
  auto *sorted = new (std::nothrow) const DirectiveEntry *[named + 1];
  if (!sorted) {
    logOutOfMemory();
    return false;
  }

  unsigned count = 0;
  for (unsigned index = 0; index < table->count; index += 1) {
    if (table->entries[index].name) sorted[count++] = &table->entries[index];
  }
  std::sort(sorted, sorted + count, [](const DirectiveEntry *left, const DirectiveEntry *right) {
    return compareKeywords(left->name, right->name) < 0;
  });

  // Stored only once the array is filled and sorted. A failed allocation leaves it null, so the
  // next dispatch tries again.
  table->sorted = sorted;
  table->sortedCount = count;
  table->fallback = fallback ? fallback : &emptyFallbackEntry;
  return true;
}

static const DirectiveEntry *findDirective(const DirectiveTable *table, const OperandSpan &name) {
  const DirectiveEntry *const *low = table->sorted;
  const DirectiveEntry *const *high = table->sorted + table->sortedCount;
  while (low < high) {
    const DirectiveEntry *const *middle = low + (high - low) / 2;
    int relation = compareKeyword((*middle)->name, name.characters, name.length);
    if (relation == 0) return *middle;
    if (relation < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

int dispatchDirective(DataFile *file, DirectiveTable *table, const char *description, void *data) {
  OperandSpan name;
  if (!takeOperand(file, &name, description)) return 1;
  if (!prepareDirectiveTable(table)) return 0;

  const DirectiveEntry *entry = findDirective(table, name);
  if (!entry) {
    entry = table->fallback;
    // The fallback reads the word again as its first operand.
    file->cursor = file->operandStart;
  }

  // The flag belongs to the entry, so the lookup has to come first. A directive skipped by a false
  // condition returns 1, like a handled one, and an unknown word there goes unreported when the
  // table has no fallback of its own.
  if (!(entry->flags & DIRECTIVE_UNCONDITIONAL) && !isCurrentConditionTrue(file)) return 1;
  if (entry->handler) return entry->handler(file, data);

  std::string text = utf8FromCharacters(name.characters, name.length);
  logDataFileProblem(file, "unknown %s: %.*s", description ? description : "directive", static_cast<int>(text.size()),
                     text.data());
  return 1;
}
