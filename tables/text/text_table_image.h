#pragma once
// Walking a text-table image by offsets; shared by the lookups and the build.
#include <cstdint>

#include "tables/text/text_table.h"

template <typename Item, typename Byte>
inline Item *textTableImageItem(Byte *image, TableOffset offset) {
  return reinterpret_cast<Item *>(image + offset);
}

inline void setTextTableBit(unsigned char *bits, unsigned index) { bits[index / 8] |= 1u << (index % 8); }
inline void clearTextTableBit(unsigned char *bits, unsigned index) { bits[index / 8] &= ~(1u << (index % 8)); }

// Aliases are ordered by their code points taken as unsigned values.
inline bool textTableAliasBefore(const TextTableAlias &left, const TextTableAlias &right) {
  return static_cast<uint32_t>(left.from) < static_cast<uint32_t>(right.from);
}
