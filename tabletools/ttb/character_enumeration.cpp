// The character and alias walks of the writers and the editor.
#include "tabletools/ttb/character_enumeration.h"

#include <cstdint>

#include "core/charset.h"
#include "tabletools/ttb/table_formats.h"

namespace {

// Walks a text-table build, whose cells hang off a sparse tree of offsets: group, plane, then row,
// with a zero offset where nothing below is defined. The full walk descends the tree through
// levelAt and hands each defined character to a visitor, after a first pass over the character set
// when one is in use. The nearest-character search goes through rowOf instead, which also tells it
// how large a gap it may skip. A visitor that returns 0 ends its walk at once, and the caller gets
// 0 or false.
constexpr uint64_t groupSpan = 1u << 24;
constexpr uint64_t planeSpan = 1u << 16;
constexpr uint64_t rowSpan = 1u << 8;

const TableOffset *levelAt(TextTableBuild *build, TableOffset offset) {
  return offset ? static_cast<const TableOffset *>(textTableBuildItem(build, offset)) : nullptr;
}

// The row of a character without creating anything; *span is how far the
// missing level reaches when there is none.
const TextTableRow *rowOf(TextTableBuild *build, uint64_t character, uint64_t *span) {
  const TextTableHeader *header = textTableBuildHeader(build);
  // For 0x1F600 the indexes are group 0, plane 1 and row 0xF6; the low byte, 0x00, is left for the
  // caller to use as the cell.
  const TableOffset *planes = levelAt(build, header->groups[(character >> 24) & 0x7F]);
  if (!planes) {
    *span = groupSpan;
    return nullptr;
  }
  const TableOffset *rows = levelAt(build, planes[(character >> 16) & 0xFF]);
  if (!rows) {
    *span = planeSpan;
    return nullptr;
  }
  const TableOffset offset = rows[(character >> 8) & 0xFF];
  *span = rowSpan;
  return offset ? static_cast<const TextTableRow *>(textTableBuildItem(build, offset)) : nullptr;
}

int visitCharacter(TextTableBuild *build, Character character, unsigned char dots, int code,
                   TextTableCharacterVisitor visitor, void *data) {
  // The visit lives on the stack, so a visitor that wants to keep it must copy it.
  const TextTableCharacterVisit visit = {character, dots, code, isPrimaryTextTableCharacter(build, character, dots)};
  return visitor(&visit, data);
}

}  // namespace

bool isPrimaryTextTableCharacter(TextTableBuild *build, Character character, unsigned char dots) {
  const TextTableHeader *header = textTableBuildHeader(build);
  // toCharacter holds one character per pattern, so of several characters sharing the same dots at
  // most one is primary. The entry counts only when its dotsDefined bit is set.
  return testTextTableBit(header->dotsDefined, dots) && header->toCharacter[dots] == character;
}

int forEachTextTableCharacter(TextTableBuild *build, TextTableCharacterVisitor visitor, void *data) {
  const bool byCharset = haveTextTableCharset();

  if (byCharset) {
    for (int code = 0; code < 0x100; ++code) {
      const int unicode = mapCharToUnicode(code);
      // Codes without a Unicode character are passed over here, and so are those whose character
      // has no cell.
      if (unicode < 0) continue;
      if (const unsigned char *cell = textTableBuildCell(build, unicode)) {
        if (!visitCharacter(build, unicode, *cell, code, visitor, data)) return 0;
      }
    }
  }

  const TextTableHeader *header = textTableBuildHeader(build);
  // Nesting group, plane, row and cell from the high bits down is what makes the order ascending.
  for (unsigned group = 0; group < TEXT_TABLE_GROUP_COUNT; ++group) {
    const TableOffset *planes = levelAt(build, header->groups[group]);
    if (!planes) continue;
    for (unsigned plane = 0; plane < TEXT_TABLE_PLANE_COUNT; ++plane) {
      const TableOffset *rows = levelAt(build, planes[plane]);
      if (!rows) continue;
      for (unsigned rowIndex = 0; rowIndex < TEXT_TABLE_ROW_COUNT; ++rowIndex) {
        if (!rows[rowIndex]) continue;
        const auto *row = static_cast<const TextTableRow *>(textTableBuildItem(build, rows[rowIndex]));
        for (unsigned cell = 0; cell < TEXT_TABLE_CELL_COUNT; ++cell) {
          if (!testTextTableBit(row->defined, cell)) continue;
          // Group 0, plane 0, row 0x28 and cell 0x01 give 0x2801.
          const auto character = static_cast<Character>((group << 24) | (plane << 16) | (rowIndex << 8) | cell);
          // The first pass had those the character set can represent.
          if (byCharset && mapUnicodeToChar(character) >= 0) continue;
          if (!visitCharacter(build, character, row->cells[cell], -1, visitor, data)) return 0;
        }
      }
    }
  }
  return 1;
}

bool forEachTextTableAlias(TextTableBuild *build, TextTableAliasVisitor visitor, void *data) {
  const TextTableHeader *header = textTableBuildHeader(build);
  const TableOffset offset = header->aliasesOffset;
  const uint32_t count = header->aliasCount;
  for (uint32_t index = 0; index < count; ++index) {
    // Fetched again each time: the image stays put while the visitors run,
    // but nothing here needs to rely on that.
    const auto *aliases = static_cast<const TextTableAlias *>(textTableBuildItem(build, offset));
    // The visitor gets the address of this copy, which is good only for the length of the call.
    const TextTableAlias alias = aliases[index];
    if (!visitor(&alias, data)) return false;
  }
  return true;
}

bool findDefinedTextTableCharacter(TextTableBuild *build, Character start, Character limit, bool forward,
                                   Character *found) {
  // This holds in both directions. Going backwards it is the only use of limit, so such a caller
  // must still pass one that is not below start.
  if (start < 0 || start > limit) return false;

  if (forward) {
    // 64 bits leave room to step past the limit even when it is 0x7FFFFFFF.
    uint64_t character = static_cast<uint64_t>(start);
    while (character <= static_cast<uint64_t>(limit)) {
      uint64_t span;
      const TextTableRow *row = rowOf(build, character, &span);
      if (row) {
        // Cell and character advance together, so after cell 0xFF the character is already the
        // first of the next row and the outer loop needs no adjustment.
        for (unsigned cell = character & 0xFF; cell < TEXT_TABLE_CELL_COUNT; ++cell, ++character) {
          if (character > static_cast<uint64_t>(limit)) return false;
          if (testTextTableBit(row->defined, cell)) {
            *found = static_cast<Character>(character);
            return true;
          }
        }
      } else {
        // Goes to the first character after the gap: 0x2345 in a missing plane becomes 0 +
        // 0x10000, so the rest of that plane costs one step.
        character = (character & ~(span - 1)) + span;
      }
    }
    return false;
  }

  // Signed, because stepping below 0 is what ends the backward search.
  int64_t character = start;
  while (character >= 0) {
    uint64_t span;
    const TextTableRow *row = rowOf(build, static_cast<uint64_t>(character), &span);
    if (row) {
      for (int cell = static_cast<int>(character & 0xFF); cell >= 0; --cell, --character) {
        if (testTextTableBit(row->defined, static_cast<unsigned>(cell))) {
          *found = static_cast<Character>(character);
          return true;
        }
      }
    } else {
      // Goes to the last character before the gap: 0x12345 in a missing plane becomes 0x10000 - 1
      // = 0xFFFF, and a missing first group gives -1.
      character = static_cast<int64_t>(static_cast<uint64_t>(character) & ~(span - 1)) - 1;
    }
  }
  return false;
}
