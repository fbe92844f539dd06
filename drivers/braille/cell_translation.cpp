// The program-wide cell translation state: static areas, built once per
// mapping, one lookup per cell.
#include "drivers/braille/cell_translation.h"

#include <algorithm>
#include <cstring>

#include "tables/preferences/preferences.h"

namespace {

constexpr unsigned char standardDotOrder[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
// Dot 1 becomes dot 8, dot 2 dot 6, dot 3 dot 5, dot 4 dot 7, and back.
constexpr unsigned char rotationDotMapping[8] = {0x80, 0x20, 0x10, 0x40, 0x04, 0x02, 0x08, 0x01};

// Null means that cells pass unchanged. The pointer may also refer to a table passed to
// selectOutputTranslation, which is not copied and so must outlive its use.
const unsigned char *outputTable = nullptr;
const unsigned char *inputTable = nullptr;
CellTranslationTable outputArea;
CellTranslationTable inputArea;
CellTranslationTable rotationTable;

}  // namespace

void buildCellTranslation(const unsigned char dotMapping[8], unsigned char table[0X100]) {
  for (unsigned cell = 0; cell < 0X100; cell += 1) {
    unsigned char result = 0;
    for (unsigned dot = 0; dot < 8; dot += 1) {
      // Each set dot adds its device bits. With the rotation mapping, cell 0x03 (dots 1 and 2)
      // gives 0x80 | 0x20 = 0xA0.
      if (cell & (1U << dot)) result |= dotMapping[dot];
    }
    table[cell] = result;
  }
}

void invertCellTranslation(const unsigned char table[0X100], unsigned char inverse[0X100]) {
  std::memset(inverse, 0, 0X100);
  // Counting down writes the lowest cell last, which is how it wins when several cells share one
  // translation.
  for (int cell = 0XFF; cell >= 0; cell -= 1) inverse[table[cell]] = static_cast<unsigned char>(cell);
}

void selectOutputTranslation(const unsigned char *table) { outputTable = table; }

void prepareOutputTranslation(const unsigned char dotMapping[8]) {
  // The standard order needs no table: selecting null lets mapCells copy and mapCell return its
  // argument.
  if (std::memcmp(dotMapping, standardDotOrder, sizeof(standardDotOrder)) == 0) {
    selectOutputTranslation(nullptr);
    return;
  }
  buildCellTranslation(dotMapping, outputArea);
  selectOutputTranslation(outputArea);
}

// Inverts whatever output table is selected at the time of the call, so it has to run after the
// output side is set. A later change of the output table does not reach inputTable until this runs
// again.
void prepareInputTranslation() {
  if (!outputTable) {
    inputTable = nullptr;
    return;
  }
  invertCellTranslation(outputTable, inputArea);
  inputTable = inputArea;
}

unsigned char *mapCells(const unsigned char *table, unsigned char *to, const unsigned char *from, size_t count) {
  if (!table) {
    // memmove allows the two ranges to overlap, and mapping a buffer onto itself costs nothing.
    if (to != from) std::memmove(to, from, count);
  } else {
    for (size_t index = 0; index < count; index += 1) to[index] = table[from[index]];
  }
  // The end of the written cells is returned, so a caller building a packet can go on from there.
  return to + count;
}

unsigned char mapCell(const unsigned char *table, unsigned char cell) { return table ? table[cell] : cell; }

unsigned char *mapOutputCells(unsigned char *to, const unsigned char *from, size_t count) {
  return mapCells(outputTable, to, from, count);
}
unsigned char mapOutputCell(unsigned char cell) { return mapCell(outputTable, cell); }
unsigned char *mapInputCells(unsigned char *to, const unsigned char *from, size_t count) {
  return mapCells(inputTable, to, from, count);
}
unsigned char mapInputCell(unsigned char cell) { return mapCell(inputTable, cell); }

void rotateCells(unsigned char *cells, size_t count) {
  if (prefs.brailleDisplayOrientation != BRAILLE_DISPLAY_ORIENTATION_ROTATED) return;
  // A built table holds 0x80 for dot 1, while the static area starts as zeros, so this entry tells
  // whether the table still has to be built.
  if (!rotationTable[0x01]) buildCellTranslation(rotationDotMapping, rotationTable);
  // Turning the display moves the last cell to the front as well as turning each cell: 0x01 0x00
  // becomes 0x00 0x80.
  std::reverse(cells, cells + count);
  for (size_t index = 0; index < count; index += 1) cells[index] = rotationTable[cells[index]];
}
