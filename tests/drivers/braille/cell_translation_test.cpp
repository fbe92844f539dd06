/*
 * Checks how braille cells are translated between the standard dot order and a device's own
 * wiring, in both directions. A wiring array gives the device bit for each dot, and the table
 * built from it maps a whole cell in one lookup. The input table is derived from the output table
 * in force, so tests prepare output first and input second. Tables and orientation are global,
 * which is why the fixture restores them.
 */
#include "drivers/braille/cell_translation.h"

#include <gtest/gtest.h>

#include <vector>

#include "tables/preferences/preferences.h"

namespace {

using Cells = std::vector<unsigned char>;

class CellTranslation : public testing::Test {
 protected:
  void TearDown() override {
    // With no output table selected, preparing input again drops the inverse a test left behind;
    // the other order would derive it from the old table.
    selectOutputTranslation(nullptr);
    prepareInputTranslation();
    prefs.brailleDisplayOrientation = BRAILLE_DISPLAY_ORIENTATION_NORMAL;
  }
};

// A device wired with dots 1 to 8 on bits 7 down to 0.
constexpr unsigned char reversedWiring[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
constexpr unsigned char standardWiring[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

TEST_F(CellTranslation, BuiltTablesOrTheDotsOfEachCell) {
  unsigned char table[0X100];
  buildCellTranslation(reversedWiring, table);
  EXPECT_EQ(table[0x00], 0x00);
  EXPECT_EQ(table[0x01], 0x80);
  EXPECT_EQ(table[0x03], 0xC0);
  EXPECT_EQ(table[0xFF], 0xFF);
  // Dots 1 and 8 trade places under this wiring, so the cell looks unchanged.
  EXPECT_EQ(table[0x81], 0x81);
}

TEST_F(CellTranslation, TheInverseKeepsTheLowerOfTwoCells) {
  unsigned char table[0X100] = {};
  for (unsigned cell = 0; cell < 0X100; cell += 1) table[cell] = static_cast<unsigned char>(cell);
  table[0x02] = 0x01;
  unsigned char inverse[0X100];
  invertCellTranslation(table, inverse);
  // Cells 0x01 and 0x02 both translate to 0x01 here, and the lower one wins.
  EXPECT_EQ(inverse[0x01], 0x01);
  EXPECT_EQ(inverse[0x02], 0x00);  // nothing translates to it
  EXPECT_EQ(inverse[0x03], 0x03);
}

TEST_F(CellTranslation, OutputAndInputFollowTheMapping) {
  prepareOutputTranslation(standardWiring);
  prepareInputTranslation();
  EXPECT_EQ(mapOutputCell(0x01), 0x01);
  EXPECT_EQ(mapInputCell(0x80), 0x80);

  prepareOutputTranslation(reversedWiring);
  prepareInputTranslation();
  const Cells cells = {0x01, 0x07, 0x00};
  Cells device(3);
  EXPECT_EQ(mapOutputCells(device.data(), cells.data(), 3), device.data() + 3);
  EXPECT_EQ(device, (Cells{0x80, 0xE0, 0x00}));
  Cells back(3);
  mapInputCells(back.data(), device.data(), 3);
  EXPECT_EQ(back, cells);
  EXPECT_EQ(mapInputCell(0x80), 0x01);
}

TEST_F(CellTranslation, MappingWithoutATableCopies) {
  Cells cells = {1, 2, 3};
  Cells copy(3);
  EXPECT_EQ(mapCells(nullptr, copy.data(), cells.data(), 3), copy.data() + 3);
  EXPECT_EQ(copy, cells);
  EXPECT_EQ(mapCells(nullptr, cells.data(), cells.data(), 3), cells.data() + 3);
  EXPECT_EQ(cells, (Cells{1, 2, 3}));
  EXPECT_EQ(mapCell(nullptr, 0x42), 0x42);
  // In place with a table.
  unsigned char table[0X100];
  buildCellTranslation(reversedWiring, table);
  mapCells(table, cells.data(), cells.data(), 3);
  EXPECT_EQ(cells, (Cells{0x80, 0x40, 0xC0}));
}

TEST_F(CellTranslation, RotationTurnsAndReversesOnlyWhenRotated) {
  Cells cells = {0x01, 0x03};
  rotateCells(cells.data(), cells.size());
  EXPECT_EQ(cells, (Cells{0x01, 0x03}));

  prefs.brailleDisplayOrientation = BRAILLE_DISPLAY_ORIENTATION_ROTATED;
  rotateCells(cells.data(), cells.size());
  // The last cell comes first: 0x03, dots 1 and 2, turns into dots 8 and 6, 0xA0, then 0x01 into
  // dot 8, 0x80.
  EXPECT_EQ(cells, (Cells{0xA0, 0x80}));
  // Turning twice gives the cells back.
  rotateCells(cells.data(), cells.size());
  EXPECT_EQ(cells, (Cells{0x01, 0x03}));
}

}  // namespace
