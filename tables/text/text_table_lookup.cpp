// Lookups on a finished text table, in both directions.
#include <cstdint>

#include "core/charset.h"
#include "tables/text/text_table.h"
#include "tables/text/text_table_image.h"

namespace {

// Answers lookups in both directions from one image in which byte offsets from the header stand in
// for pointers. A character passes through group, plane and row offsets to a row, whose bits tell
// which cells hold dots; textTableDotsFor adds aliases, alternatives and a last fallback. Dots
// lead back to a character through a flat array. Returned pointers point into the image, so they
// last only as long as it does.
const unsigned char *imageOf(const TextTable *table) { return reinterpret_cast<const unsigned char *>(table->header); }

struct AlternativeLookup {
  const TextTable *table;
  unsigned char dots;
};

// Accepts a candidate only if it has a cell of its own; aliases are not followed here.
int acceptDefinedCharacter(Character character, void *data) {
  auto *lookup = static_cast<AlternativeLookup *>(data);
  const unsigned char *cell = findTextTableCell(lookup->table, character);
  if (!cell) return 0;
  lookup->dots = *cell;
  return 1;
}

}  // namespace

const TextTableRow *findTextTableRow(const TextTable *table, Character character) {
  const unsigned char *image = imageOf(table);
  TableOffset offset = table->header->groups[textTableGroupOf(character)];
  // Offset 0 is the header itself, so it can mark an absent branch at each level.
  if (!offset) return nullptr;
  offset = textTableImageItem<const TableOffset>(image, offset)[textTablePlaneOf(character)];
  if (!offset) return nullptr;
  offset = textTableImageItem<const TableOffset>(image, offset)[textTableRowOf(character)];
  if (!offset) return nullptr;
  return textTableImageItem<const TextTableRow>(image, offset);
}

const unsigned char *findTextTableCell(const TextTable *table, Character character) {
  const TextTableRow *row = findTextTableRow(table, character);
  if (!row) return nullptr;
  const unsigned cell = textTableCellOf(character);
  // The bit decides, not the cell's value: a defined cell may hold 0, a blank pattern.
  if (!testTextTableBit(row->defined, cell)) return nullptr;
  return &row->cells[cell];
}

const TextTableAlias *findTextTableAlias(const TextTable *table, Character character) {
  const TextTableHeader *header = table->header;
  if (!header->aliasCount) return nullptr;
  const auto *aliases = textTableImageItem<const TextTableAlias>(imageOf(table), header->aliasesOffset);
  const auto wanted = static_cast<uint32_t>(character);

  uint32_t low = 0;
  // The search range excludes high and relies on the unsigned order of textTableAliasBefore. With
  // 3 aliases it tries index 1, then 0 or 2.
  uint32_t high = header->aliasCount;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    const auto from = static_cast<uint32_t>(aliases[middle].from);
    if (from == wanted) return &aliases[middle];
    if (from < wanted) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

unsigned char textTableDotsFor(const TextTable *table, Character character) {
  const auto block = static_cast<uint32_t>(character) & ~uint32_t{0xFF};
  bool usable = true;

  // A braille pattern carries its own dots in the low byte, so U+2805 gives 0x05 whatever the
  // table says.
  if (block == static_cast<uint32_t>(BRAILLE_PATTERN_BASE)) return static_cast<unsigned char>(character & 0xFF);
  if (block == static_cast<uint32_t>(TEXT_TABLE_LOCAL_ROW)) {
    const int unicode = mapCharToUnicode(character & 0xFF);
    if (unicode == -1) {
      usable = false;
    } else {
      character = static_cast<Character>(unicode);
    }
  }

  if (usable) {
    // The bound ends alias cycles. Alternatives are then tried for the last character reached, not
    // the one passed in.
    for (unsigned pass = 0; pass < TEXT_TABLE_ALIAS_HOPS; ++pass) {
      const TextTableRow *row = findTextTableRow(table, character);
      if (!row) break;
      const unsigned cell = textTableCellOf(character);
      if (testTextTableBit(row->defined, cell)) return row->cells[cell];
      if (!testTextTableBit(row->aliased, cell)) break;
      const TextTableAlias *alias = findTextTableAlias(table, character);
      if (!alias) break;
      character = alias->to;
    }

    AlternativeLookup lookup{table, 0};
    if (tryCharacterAlternatives(character, acceptDefinedCharacter, &lookup)) return lookup.dots;
  }

  if (const unsigned char *cell = findTextTableCell(table, '?')) return *cell;
  return TEXT_TABLE_ALL_DOTS;
}

Character textTableCharacterFor(const TextTable *table, unsigned char dots) {
  const TextTableHeader *header = table->header;
  if (testTextTableBit(header->dotsDefined, dots)) return header->toCharacter[dots];
  return '?';
}
