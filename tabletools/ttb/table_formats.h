#pragma once
// The text-table file formats that vornix-ttb reads and writes, and the
// reader and writer of each.
#include <cstdio>

#include "tables/text/text_table.h"

// For standard dots 1 to 8 in order, the bit that carries the dot in a byte
// of the file.
using TextTableDotMap = unsigned char[8];

// A build, or null after the problem was logged; the name is for messages.
using TextTableReader = TextTableBuild *(*)(const char *name, FILE *stream, const unsigned char *dotMap);
// Nonzero when every write succeeded.
using TextTableWriter = int (*)(const char *name, FILE *stream, TextTableBuild *build, const unsigned char *dotMap);

struct TextTableFormat {
  const char *name;
  TextTableReader reader;  // null when the format cannot be read
  TextTableWriter writer;
  const unsigned char *dotMap;  // null when the format has none
};

// In list order, ended by a row whose name is null.
extern const TextTableFormat textTableFormats[];

const TextTableFormat *findTextTableFormat(const char *name);

// The "charset" option of the tool: null or empty when none was given. The
// writers and the editor read it.
extern const char *textTableCharset;
bool haveTextTableCharset();

// Readers.
TextTableBuild *readTtbTable(const char *name, FILE *stream, const unsigned char *dotMap);
TextTableBuild *readBinaryTable(const char *name, FILE *stream, const unsigned char *dotMap);
TextTableBuild *readLiblouisTable(const char *name, FILE *stream, const unsigned char *dotMap);
// GNOME Braille tables have no row in the list.
TextTableBuild *readGnomeBrailleTable(const char *name, FILE *stream);

// Writers.
int writeTtbTable(const char *name, FILE *stream, TextTableBuild *build, const unsigned char *dotMap);
int writeBinaryTable(const char *name, FILE *stream, TextTableBuild *build, const unsigned char *dotMap);
int writeLiblouisTable(const char *name, FILE *stream, TextTableBuild *build, const unsigned char *dotMap);
int writeXComposeTable(const char *name, FILE *stream, TextTableBuild *build, const unsigned char *dotMap);
int writeJbtTable(const char *name, FILE *stream, TextTableBuild *build, const unsigned char *dotMap);
int writeCHeaderTable(const char *name, FILE *stream, TextTableBuild *build, const unsigned char *dotMap);
