#pragma once
// Listing key tables for people: a help screen or a reStructuredText
// document, both produced by one engine that walks the table; a methods
// record decides how headings and list elements look, and a line writer
// receives each finished line. Also the key-name listing and the key names
// of the key-event log.
#include <cstddef>

#include "core/character.h"
#include "tables/key/key_table.h"

// Receives one finished line (no line end); the result is success.
using KeyTableLineWriter = int (*)(const Character *line, void *data);

struct KeyTableListMethods {
  int (*writeHeader)(const Character *text, unsigned level, void *data);
  int (*beginElement)(unsigned level, void *data);
  int (*endList)(void *data);
};

// Null methods: the help screen, whose methods then work on the listing's
// own state; other methods receive data.
int writeKeyTableListing(const KeyTable *table, const KeyTableListMethods *methods, KeyTableLineWriter writeLine,
                         void *data);

// Every key name, one per line, in list order; an empty line between two
// arrays.
int writeKeyNameListing(KeyNameList keyNames, KeyTableLineWriter writeLine, void *data);

// The key's name (UTF-8, cut to the buffer), "<group name>.<number + 1>"
// for a key known only through its group, or "?". The result is the length
// stored.
size_t formatKeyName(const KeyTable *table, char *buffer, size_t size, const KeyValue *value);

// The reStructuredText form: these methods with writeRestructuredTextLine as
// the line writer and a fresh state as the data. Every line then ends in the
// state's own writer.
struct RestructuredTextState {
  int headerLevel = 0;
  int elementLevel = 0;  // the indentation of list elements
  Character elementBullet = L' ';
  bool lastLineEmpty = false;

  KeyTableLineWriter writeLine = nullptr;
  void *data = nullptr;
};

extern const KeyTableListMethods restructuredTextListMethods;
int writeRestructuredTextLine(const Character *line, void *data);
