#pragma once
// Text tables: characters to braille dot patterns and back, in one
// contiguous image addressed by the bits of the code point, the operations
// that build such an image, the built-in table and the program's current one.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/character.h"
#include "core/owned.h"
#include "tables/text/table_area.h"

struct DataFile;
using DataFileHandler = int (*)(DataFile *file, void *data);

// A code point splits into group, plane, row and cell.
constexpr unsigned TEXT_TABLE_GROUP_COUNT = 0x80;
constexpr unsigned TEXT_TABLE_PLANE_COUNT = 0x100;
constexpr unsigned TEXT_TABLE_ROW_COUNT = 0x100;
constexpr unsigned TEXT_TABLE_CELL_COUNT = 0x100;
constexpr unsigned TEXT_TABLE_PATTERN_COUNT = 0x100;

constexpr unsigned textTableGroupOf(Character character) { return (static_cast<uint32_t>(character) >> 24) & 0x7F; }
constexpr unsigned textTablePlaneOf(Character character) { return (static_cast<uint32_t>(character) >> 16) & 0xFF; }
constexpr unsigned textTableRowOf(Character character) { return (static_cast<uint32_t>(character) >> 8) & 0xFF; }
constexpr unsigned textTableCellOf(Character character) { return static_cast<uint32_t>(character) & 0xFF; }

// The patterns of the braille block U+2800-U+28FF and the local characters
// of the block U+F000-U+F0FF are read from the low byte.
constexpr Character TEXT_TABLE_LOCAL_ROW = 0xF000;
// The most alias hops a lookup follows.
constexpr unsigned TEXT_TABLE_ALIAS_HOPS = 15;
// What a lookup gives when nothing fits and '?' has no pattern.
constexpr unsigned char TEXT_TABLE_ALL_DOTS = 0xFF;

// At offset 0 of the image. Offset 0 anywhere else means absent.
struct TextTableHeader {
  TableOffset groups[TEXT_TABLE_GROUP_COUNT];               // plane table of each group
  Character toCharacter[TEXT_TABLE_PATTERN_COUNT];          // character of each pattern
  unsigned char dotsDefined[TEXT_TABLE_PATTERN_COUNT / 8];  // toCharacter[p] holds one
  TableOffset aliasesOffset;
  uint32_t aliasCount;
};

// A plane table and a row table are TEXT_TABLE_PLANE_COUNT (ROW_COUNT)
// offsets each.
using TextTablePlanes = TableOffset[TEXT_TABLE_PLANE_COUNT];
using TextTableRows = TableOffset[TEXT_TABLE_ROW_COUNT];

struct TextTableRow {
  unsigned char cells[TEXT_TABLE_CELL_COUNT];        // dots of each character
  unsigned char defined[TEXT_TABLE_CELL_COUNT / 8];  // the character has dots
  unsigned char aliased[TEXT_TABLE_CELL_COUNT / 8];  // the character is an alias
};

// Sorted by from, as unsigned values, in a finished image.
struct TextTableAlias {
  Character from;
  Character to;
};

constexpr bool testTextTableBit(const unsigned char *bits, unsigned index) {
  return (bits[index / 8] & (1u << (index % 8))) != 0;
}

// size 0 marks the built-in table, which is never freed.
struct TextTable {
  const TextTableHeader *header;
  unsigned int size;
};

// The compile state: the image being built and the aliases collected so far.
struct TextTableBuild {
  TableArea *area;
  TextTableAlias *aliases;
  int aliasCapacity;
  int aliasCount;
  // Set when a build operation ran out of memory: the image is incomplete
  // and the compilation fails even though reading went on.
  int exhausted;
};

// Lookups.
unsigned char textTableDotsFor(const TextTable *table, Character character);
Character textTableCharacterFor(const TextTable *table, unsigned char dots);
const TextTableRow *findTextTableRow(const TextTable *table, Character character);
const unsigned char *findTextTableCell(const TextTable *table, Character character);
const TextTableAlias *findTextTableAlias(const TextTable *table, Character character);

// Building. Pointers into the image are valid only until the next operation
// that may reserve space.
TextTableBuild *createTextTableBuild();
void freeTextTableBuild(TextTableBuild *build);
using OwnedTextTableBuild = Owned<TextTableBuild, freeTextTableBuild>;
void *textTableBuildItem(TextTableBuild *build, TableOffset offset);
TextTableHeader *textTableBuildHeader(TextTableBuild *build);
TextTableRow *textTableBuildRow(TextTableBuild *build, Character character, int create);
unsigned char *textTableBuildCell(TextTableBuild *build, Character character);
int setTextTableCharacterDots(TextTableBuild *build, Character character, unsigned char dots);
int defineTextTableCharacter(TextTableBuild *build, Character character, unsigned char dots);
int defineTextTableLocalCharacter(TextTableBuild *build, unsigned char character, unsigned char dots);
void undefineTextTableCharacter(TextTableBuild *build, Character character);
void setTextTableDotsCharacter(TextTableBuild *build, Character character, unsigned char dots);
void clearTextTableDotsCharacter(TextTableBuild *build, unsigned char dots, Character character);
int addTextTableAlias(TextTableBuild *build, Character from, Character to);
// Sorts the collected aliases into the image and records them in the header.
bool storeTextTableAliases(TextTableBuild *build);

// Reads a text-table source with the given line handler (the build is its
// data) and stores the aliases; the finished build, or null.
TextTableBuild *runTextTableCompiler(FILE *stream, const char *name, DataFileHandler handler);
// Takes the image over; null when memory runs out (the build keeps it).
TextTable *finishTextTable(TextTableBuild *build);
void freeTextTable(TextTable *table);

using OwnedTextTable = Owned<TextTable, freeTextTable>;

// The built-in table and the program's current table (the built-in one at
// start). Only swapTextTable and a tool that installs its own table change it.
extern TextTable builtinTextTable;
extern TextTable *currentTextTable;

// File names; the results are allocated.
char *textTablePath(const char *directory, const char *name);
char *ensureTextTableExtension(const char *name);
bool textTableExists(const char *directory, const char *name);
char *localeTextTableName(const char *directory);
int swapTextTable(const char *directory, const char *name);
