// Table areas: one zero-filled block that grows by whole pages.
#include "tables/text/table_area.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/log.h"

// Memory comes from two allocators: the TableArea object from nothrow new, its block from realloc.
// The block starts null, and realloc on null acts as the first allocation.
TableArea *newTableArea() { return new (std::nothrow) TableArea{nullptr, 0, 0}; }

void destroyTableArea(TableArea *area) {
  if (!area) return;
  std::free(area->block);
  delete area;
}

void resetTableArea(TableArea *area) {
  area->block = nullptr;
  area->size = 0;
  area->used = 0;
}

int allocateTableSpace(TableArea *area, TableOffset *offset, size_t size, size_t alignment) {
  if (alignment == 0) alignment = 1;

  // Offsets are 32 bits wide: work in 64 bits and refuse anything that would
  // not fit rather than let the arithmetic wrap around.
  constexpr uint64_t limit = UINT32_MAX;
  if (size > limit || alignment > limit) {
    errno = ENOMEM;
    logOutOfMemory();
    return 0;
  }
  // Rounds up by division, so the alignment need not be a power of two. With used 5, alignment 4
  // and size 6, start is (5 + 3) / 4 * 4 = 8 and end is 14.
  const uint64_t start = (uint64_t{area->used} + alignment - 1) / alignment * alignment;
  const uint64_t end = start + size;

  if (end > area->size) {
    const uint64_t newSize = (end | (TABLE_AREA_PAGE_SIZE - 1)) + 1;
    if (newSize > limit) {
      errno = ENOMEM;
      logOutOfMemory();
      return 0;
    }
    // The result goes into a local first: when realloc fails, the old block is still allocated and
    // the area must keep pointing to it.
    auto *block = static_cast<unsigned char *>(std::realloc(area->block, newSize));
    if (!block) {
      logOutOfMemory();
      return 0;
    }
    // realloc leaves the added bytes indeterminate. They must be zero because a zero offset means
    // absent and a clear bit means undefined.
    std::memset(block + area->size, 0, newSize - area->size);
    area->block = block;
    area->size = static_cast<unsigned int>(newSize);
  }

  area->used = static_cast<unsigned int>(end);
  if (offset) *offset = static_cast<TableOffset>(start);
  return 1;
}

int saveTableData(TableArea *area, TableOffset *offset, const void *data, size_t size, size_t alignment) {
  if (!allocateTableSpace(area, offset, size, alignment)) return 0;
  // A size of 0 skips the copy, so data may then be null; otherwise offset must not be null.
  if (size) std::memcpy(getTableItem(area, *offset), data, size);
  return 1;
}

void *getTableItem(TableArea *area, TableOffset offset) { return area->block + offset; }

unsigned int getTableAreaUsed(const TableArea *area) { return area->used; }
