// Change detection, so that drivers write only what changed.
#include <cstring>

#include "drivers/braille/driver_base.h"

namespace {

// Narrows the stored and new items to the span that differs, reports it and copies only that span.
// An end of the span is trimmed only when the caller gave a pointer to receive it.
template <class Item>
bool storeIfChanged(Item *stored, const Item *items, size_t count, unsigned *from, unsigned *to, unsigned char *force) {
  size_t start = 0;
  size_t end = count;

  // A forced write reports the whole range 0 to count, even for equal items, and clears the flag
  // so that it works once.
  if (force && *force) {
    *force = 0;
  } else {
    if (std::memcmp(stored, items, count * sizeof(Item)) == 0) return false;
    if (to) {
      while (end > 0 && stored[end - 1] == items[end - 1]) end -= 1;
    }
    // With stored 1 2 3 4 and items 1 9 3 4, end has dropped to 2 and start now rises to 1, so
    // from is 1 and to is 2.
    if (from) {
      while (start < end && stored[start] == items[start]) start += 1;
    }
  }

  if (from) *from = start;
  if (to) *to = end;
  std::memcpy(stored + start, items + start, (end - start) * sizeof(Item));
  return true;
}

}  // namespace

bool storeCellsIfChanged(unsigned char *stored, const unsigned char *cells, size_t count, unsigned *from, unsigned *to,
                         unsigned char *force) {
  return storeIfChanged(stored, cells, count, from, to, force);
}

bool storeTextIfChanged(Character *stored, const Character *characters, size_t count, unsigned *from, unsigned *to,
                        unsigned char *force) {
  return storeIfChanged(stored, characters, count, from, to, force);
}

bool storeCursorIfChanged(int *stored, int cursor, unsigned char *force) {
  if (force && *force) {
    *force = 0;
  } else if (*stored == cursor) {
    return false;
  }
  *stored = cursor;
  return true;
}
