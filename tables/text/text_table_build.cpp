// Building a text-table image: rows made on demand, definitions in both
// directions, aliases collected and stored sorted, and the hand-over of the
// finished image to a table object.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

#include "core/charset.h"
#include "core/log.h"
#include "tables/text/text_table.h"
#include "tables/text/text_table_image.h"

namespace {

// Fetches the offset stored in a level of the image, reserving the level
// below when it is missing and asked for. The level's address is taken anew
// after the reservation, since the block may have moved.
template <typename GetSlot>
TableOffset walkLevel(TextTableBuild *build, GetSlot slot, size_t size, size_t alignment, int create) {
  // A level already present is returned whatever create says. Without create, a missing one gives
  // 0, which callers read as absent.
  TableOffset offset = *slot();
  if (offset || !create) return offset;
  if (!allocateTableSpace(build->area, &offset, size, alignment)) {
    // Recorded in the build as well as returned, so runTextTableCompiler rejects the image even if
    // reading carried on after this failure.
    build->exhausted = 1;
    return 0;
  }
  *slot() = offset;
  return offset;
}

}  // namespace

TextTableBuild *createTextTableBuild() {
  auto *build = new (std::nothrow) TextTableBuild{nullptr, nullptr, 0, 0, 0};
  if (!build) return nullptr;
  build->area = newTableArea();
  if (build->area) {
    // The header must be the first reservation. That puts it at offset 0, where
    // textTableBuildHeader looks for it, and guarantees that no later level gets offset 0, the
    // mark for absent.
    if (allocateTableSpace(build->area, nullptr, sizeof(TextTableHeader), alignof(TextTableHeader))) return build;
    destroyTableArea(build->area);
  }
  delete build;
  return nullptr;
}

void freeTextTableBuild(TextTableBuild *build) {
  if (!build) return;
  std::free(build->aliases);
  destroyTableArea(build->area);
  delete build;
}

void *textTableBuildItem(TextTableBuild *build, TableOffset offset) { return getTableItem(build->area, offset); }

TextTableHeader *textTableBuildHeader(TextTableBuild *build) {
  return static_cast<TextTableHeader *>(textTableBuildItem(build, 0));
}

// Walks group, plane and row, each step giving the offset of the next level. U+1F110 goes through
// group 0, plane 1 and row 0xF1, and its cell 0x10 is left to the caller. Without create, the
// first missing level ends the walk with null. If memory runs out partway, levels already linked
// stay in place, zero-filled, and read as empty.
TextTableRow *textTableBuildRow(TextTableBuild *build, Character character, int create) {
  const unsigned group = textTableGroupOf(character);
  const TableOffset planes = walkLevel(
      build, [&] { return &textTableBuildHeader(build)->groups[group]; }, sizeof(TextTablePlanes), alignof(TableOffset),
      create);
  if (!planes) return nullptr;

  const unsigned plane = textTablePlaneOf(character);
  // The lambda captures the offset of the level above, not a pointer to it, so it still finds the
  // slot after a reservation has moved the block.
  const TableOffset rows = walkLevel(
      build, [&] { return &static_cast<TableOffset *>(textTableBuildItem(build, planes))[plane]; },
      sizeof(TextTableRows), alignof(TableOffset), create);
  if (!rows) return nullptr;

  const unsigned row = textTableRowOf(character);
  const TableOffset offset = walkLevel(
      build, [&] { return &static_cast<TableOffset *>(textTableBuildItem(build, rows))[row]; }, sizeof(TextTableRow),
      alignof(TextTableRow), create);
  if (!offset) return nullptr;
  return static_cast<TextTableRow *>(textTableBuildItem(build, offset));
}

unsigned char *textTableBuildCell(TextTableBuild *build, Character character) {
  TextTableRow *row = textTableBuildRow(build, character, 0);
  if (!row) return nullptr;
  const unsigned cell = textTableCellOf(character);
  // Tests the defined bit rather than the dots, because 0 dots is a valid definition, the empty
  // cell. Null therefore means only that the character has no definition.
  if (!testTextTableBit(row->defined, cell)) return nullptr;
  return &row->cells[cell];
}

// Sets the character-to-dots direction alone. The row pointer stays usable across the clearing
// call, which reserves no space, and that call must come before the cell is overwritten because it
// needs the old pattern.
int setTextTableCharacterDots(TextTableBuild *build, Character character, unsigned char dots) {
  TextTableRow *row = textTableBuildRow(build, character, 1);
  if (!row) return 0;
  const unsigned cell = textTableCellOf(character);
  if (!testTextTableBit(row->defined, cell)) {
    setTextTableBit(row->defined, cell);
  } else if (row->cells[cell] != dots) {
    // The character moves: the pattern it leaves keeps no character.
    clearTextTableDotsCharacter(build, row->cells[cell], character);
  }
  row->cells[cell] = dots;
  return 1;
}

void setTextTableDotsCharacter(TextTableBuild *build, Character character, unsigned char dots) {
  TextTableHeader *header = textTableBuildHeader(build);
  // The first character to claim a pattern keeps it. If a and then b are defined with the same
  // dots, both show those dots, but the pattern still reads back as a.
  if (testTextTableBit(header->dotsDefined, dots)) return;
  header->toCharacter[dots] = character;
  setTextTableBit(header->dotsDefined, dots);
}

void clearTextTableDotsCharacter(TextTableBuild *build, unsigned char dots, Character character) {
  TextTableHeader *header = textTableBuildHeader(build);
  // Clears only a pattern that points back to this very character. One claimed earlier by another
  // character with the same dots is left alone.
  if (!testTextTableBit(header->dotsDefined, dots) || header->toCharacter[dots] != character) return;
  header->toCharacter[dots] = 0;
  clearTextTableBit(header->dotsDefined, dots);
}

int defineTextTableCharacter(TextTableBuild *build, Character character, unsigned char dots) {
  if (!setTextTableCharacterDots(build, character, dots)) return 0;
  setTextTableDotsCharacter(build, character, dots);
  return 1;
}

int defineTextTableLocalCharacter(TextTableBuild *build, unsigned char character, unsigned char dots) {
  const int unicode = mapCharToUnicode(character);
  // A byte without a Unicode mapping is skipped and counts as success; the 0 result is kept for a
  // definition that could not be stored.
  if (unicode == -1) return 1;
  return defineTextTableCharacter(build, static_cast<Character>(unicode), dots);
}

void undefineTextTableCharacter(TextTableBuild *build, Character character) {
  // Looks the row up without creating it, since a missing row means there is nothing to undefine.
  // The aliased bit and the collected aliases are not touched.
  TextTableRow *row = textTableBuildRow(build, character, 0);
  if (!row) return;
  const unsigned cell = textTableCellOf(character);
  if (!testTextTableBit(row->defined, cell)) return;
  clearTextTableDotsCharacter(build, row->cells[cell], character);
  row->cells[cell] = 0;
  clearTextTableBit(row->defined, cell);
}

int addTextTableAlias(TextTableBuild *build, Character from, Character to) {
  if (build->aliasCount == build->aliasCapacity) {
    // Capacity runs 16, 32, 64 and so on; this stops before doubling would overflow an int.
    if (build->aliasCapacity > INT_MAX / 2) {
      build->exhausted = 1;
      logOutOfMemory();
      return 0;
    }
    const int capacity = build->aliasCapacity ? build->aliasCapacity * 2 : 16;
    auto *aliases = static_cast<TextTableAlias *>(
        std::realloc(build->aliases, static_cast<size_t>(capacity) * sizeof(TextTableAlias)));
    if (!aliases) {
      build->exhausted = 1;
      logOutOfMemory();
      return 0;
    }
    build->aliases = aliases;
    build->aliasCapacity = capacity;
  }

  // The list has room before the row is made, and the row exists before the entry is appended, so
  // a failure at either step leaves aliasCount unchanged and no alias bit set.
  TextTableRow *row = textTableBuildRow(build, from, 1);
  if (!row) return 0;
  setTextTableBit(row->aliased, textTableCellOf(from));
  build->aliases[build->aliasCount++] = TextTableAlias{from, to};
  return 1;
}

bool storeTextTableAliases(TextTableBuild *build) {
  TextTableAlias *aliases = build->aliases;
  const auto count = static_cast<size_t>(build->aliasCount);
  // With no aliases the array may still be null, so the sort is skipped. saveTableData then copies
  // nothing, and the header gets a count of 0.
  if (count) std::sort(aliases, aliases + count, textTableAliasBefore);

  TableOffset offset;
  if (!saveTableData(build->area, &offset, aliases, count * sizeof(TextTableAlias), alignof(TextTableAlias))) {
    build->exhausted = 1;
    return false;
  }
  // Fetched only after saveTableData, which may have moved the block.
  TextTableHeader *header = textTableBuildHeader(build);
  header->aliasesOffset = offset;
  header->aliasCount = static_cast<uint32_t>(count);
  return true;
}

TextTable *finishTextTable(TextTableBuild *build) {
  auto *table = new (std::nothrow) TextTable{textTableBuildHeader(build), getTableAreaUsed(build->area)};
  if (!table) return nullptr;
  // Done only once the table object exists. From here the table owns the block, and freeing the
  // build releases just the alias list and the emptied area. If the allocation above fails, the
  // build still owns the image.
  resetTableArea(build->area);
  return table;
}

void freeTextTable(TextTable *table) {
  if (!table || !table->size) return;
  // header is the start of the block that realloc returned, so freeing it releases the whole
  // image, rows and aliases included.
  std::free(const_cast<TextTableHeader *>(table->header));
  delete table;
}
