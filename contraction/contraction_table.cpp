// The table object's life: making it, freeing it with its caches, and the
// image's character lookup.
#include <cstdlib>

#include "contraction/contraction_table_object.h"
#include "contraction/external_contraction.h"
#include "core/log.h"

// Creates, frees and searches the object behind a contraction table. A null command means that the
// union holds a compiled image, and a set one that it holds a program's connection, so freeing has
// to test it before touching either member. calloc leaves the caches empty; cachedCursor is the
// one field given a starting value other than zero.
ContractionTable *newContractionTableObject() {
  auto *table = static_cast<ContractionTable *>(std::calloc(1, sizeof(ContractionTable)));
  if (!table) {
    logOutOfMemory();
    return nullptr;
  }
  table->cachedCursor = -1;
  return table;
}

void destroyContractionTable(ContractionTable *table) {
  if (!table) return;

  std::free(table->characterCache.array);
  std::free(table->cachedInput.characters);
  std::free(table->cachedOutput.cells);
  std::free(table->cachedOffsets.array);

  // The program is stopped while its buffer and path still exist; both are freed only afterwards.
  if (table->command) {
    stopExternalContractionTable(table);
    std::free(table->data.external.responseBuffer);
    std::free(table->command);
  } else if (table->data.compiled.size) {
    std::free(table->data.compiled.header);
  }

  std::free(table);
}

// Binary search over the half-open range from first to end, comparing as unsigned like
// getContractionCharacter when it sorts. It reads the compiled image, so an external table must
// not be passed.
const ContractionCharacter *findContractionCharacter(const ContractionTable *table, Character character) {
  const ContractionTableHeader *header = table->data.compiled.header;
  if (!header->characterCount) return nullptr;

  const auto *characters =
      static_cast<const ContractionCharacter *>(getContractionTableItem(table, header->charactersOffset));
  const auto key = static_cast<uint32_t>(character);
  uint32_t first = 0;
  uint32_t end = header->characterCount;

  while (first < end) {
    const uint32_t middle = first + (end - first) / 2;
    const auto value = static_cast<uint32_t>(characters[middle].character);
    if (key == value) return &characters[middle];
    if (key < value) {
      end = middle;
    } else {
      first = middle + 1;
    }
  }
  return nullptr;
}
