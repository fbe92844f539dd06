#pragma once
// Cells between the standard dot encoding (dot n in bit n-1) and a device's
// own wiring of dots to bits, in both directions, and the cells of a
// display mounted upside down. One driver is open at a time, so one
// program-wide translation state serves all.
#include <cstddef>

using CellTranslationTable = unsigned char[0X100];

// dotMapping[j] holds the device bits of standard dot j+1.
void buildCellTranslation(const unsigned char dotMapping[8], unsigned char table[0X100]);
// Cells that nothing translates to give 0; of two cells with one
// translation the lower wins.
void invertCellTranslation(const unsigned char table[0X100], unsigned char inverse[0X100]);

void selectOutputTranslation(const unsigned char *table);
void prepareOutputTranslation(const unsigned char dotMapping[8]);
void prepareInputTranslation();

unsigned char *mapOutputCells(unsigned char *to, const unsigned char *from, size_t count);
unsigned char mapOutputCell(unsigned char cell);
unsigned char *mapInputCells(unsigned char *to, const unsigned char *from, size_t count);
unsigned char mapInputCell(unsigned char cell);
unsigned char *mapCells(const unsigned char *table, unsigned char *to, const unsigned char *from, size_t count);
unsigned char mapCell(const unsigned char *table, unsigned char cell);

// Only while braille-display-orientation is rotated: the cells in reverse
// order, each turned by 180 degrees.
void rotateCells(unsigned char *cells, size_t count);
