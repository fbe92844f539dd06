#pragma once
// The ".ttb" source format and its compiler.
#include <cstdio>

#include "core/character.h"
#include "tables/text/text_table.h"

// A new table, or null (the reasons have been logged).
TextTable *buildTextTable(const char *path);
TextTableBuild *compileTextTableStream(FILE *stream, const char *name);
int processTextTableLine(DataFile *file, void *data);

int takeUnicodeCharacterOperand(DataFile *file, Character *character);
int takeLocalCharacterOperand(DataFile *file, unsigned char *character);
int takeCellOperand(DataFile *file, unsigned char *cell);
