#pragma once
// Attributes tables: the braille dots that show each of the 256 values of a
// screen attribute byte, compiled from ".atb" sources into a 256-byte image,
// the built-in table and the program's current one.
#include <cstdio>

#include "tables/text/table_area.h"

constexpr unsigned ATTRIBUTES_TABLE_SIZE = 0x100;
constexpr unsigned ATTRIBUTES_DOT_COUNT = 8;

// The relation of a dot rule: the dot is raised when the bit is clear ("~")
// or when it is set ("=").
enum AttributeRelation : unsigned char {
  ATTRIBUTE_RELATION_CLEAR = 0,
  ATTRIBUTE_RELATION_SET = 1,
};

struct AttributesDotRule {
  unsigned char attribute;  // the attribute bit; 0 when no line named the dot
  unsigned char relation;
};

// The compile state; all zero at the start.
struct AttributesTableBuild {
  TableArea *area;
  AttributesDotRule dots[ATTRIBUTES_DOT_COUNT];  // dots 1 to 8
};

// bytes[i] is the dot pattern (dot n in bit n-1) of attribute value i.
// size 0 marks the built-in table, which is never freed.
struct AttributesTable {
  const unsigned char *bytes;
  unsigned int size;
};

// A new table, or null (the reasons have been logged).
AttributesTable *compileAttributesTable(const char *path);
// The same for a source that is already open; name is used in messages and
// to resolve includes.
AttributesTable *compileAttributesTableStream(FILE *stream, const char *name);
void destroyAttributesTable(AttributesTable *table);
using OwnedAttributesTable = Owned<AttributesTable, destroyAttributesTable>;

// Allocated results.
char *makeAttributesTablePath(const char *directory, const char *name);
char *ensureAttributesTableExtension(const char *name);

// Makes the named table (the built-in one for a null name) the current one;
// 1 on success, else 0 with the current table unchanged.
int loadAttributesTable(const char *directory, const char *name);
unsigned char getAttributesDots(const AttributesTable *table, unsigned char attributes);

extern AttributesTable builtinAttributesTable;
extern AttributesTable *currentAttributesTable;
