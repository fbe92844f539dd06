#pragma once
// A growable block in which a compiler builds a table image. Everything in
// the image refers to everything else by byte offsets from its start, so the
// block may move while it grows and can be handed over whole to the table
// object that keeps it.
#include <cstddef>
#include <cstdint>

#include "core/owned.h"

using TableOffset = uint32_t;

// The unit the block grows by.
constexpr unsigned TABLE_AREA_PAGE_SIZE = 0x1000;

struct TableArea {
  unsigned char *block;  // the image; null while nothing is reserved
  unsigned int size;     // bytes allocated, a multiple of the page size
  unsigned int used;     // bytes reserved; the next reservation starts here or after
};

// Null when memory runs out (nothing is logged).
TableArea *newTableArea();
void destroyTableArea(TableArea *area);
using OwnedTableArea = Owned<TableArea, destroyTableArea>;
// Forgets the block without freeing it: it now belongs to a table object.
void resetTableArea(TableArea *area);

// Reserves zero-filled space; 1 and its offset (when asked for), or 0 with
// the area unchanged when memory runs out or the image would pass 4 GiB.
int allocateTableSpace(TableArea *area, TableOffset *offset, size_t size, size_t alignment);
int saveTableData(TableArea *area, TableOffset *offset, const void *data, size_t size, size_t alignment);

// Valid only until the next reservation.
void *getTableItem(TableArea *area, TableOffset offset);
unsigned int getTableAreaUsed(const TableArea *area);
