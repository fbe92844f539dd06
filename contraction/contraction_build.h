#pragma once
// The state of one contraction-table compilation and the operations the
// line handlers build the image with.
#include <cstdint>
#include <string>

#include "contraction/contraction_table.h"
#include "core/datafile/datafile.h"

using ContractionClassName = std::basic_string<Character>;

struct ContractionClass {
  ContractionClass *next;
  uint32_t bit;
  ContractionClassName name;
};

struct ContractionTableBuild {
  TableArea *area;

  // Kept sorted by character; saved into the image at the end.
  ContractionCharacter *characters;
  int characterCapacity;
  int characterCount;

  // Newest first.
  ContractionClass *classes;
  // 0 once the last bit has been given out.
  uint32_t nextClassBit;

  unsigned char opcodeNameLengths[CONTRACTION_OPCODE_COUNT];
};

inline ContractionTableHeader *getContractionBuildHeader(ContractionTableBuild *build) {
  return static_cast<ContractionTableHeader *>(getTableItem(build->area, 0));
}

// The line handlers: the directive table, and its fallback for opcode lines.
int processContractionTableLine(DataFile *file, void *data);
int processContractionOpcodeLine(DataFile *file, void *data);

// Each gives 1 on success and 0 when memory runs out.
int saveContractionSign(ContractionTableBuild *build, const CountedCells *cells,
                        TableOffset ContractionTableHeader::*field);
int addContractionRule(ContractionTableBuild *build, ContractionOpcode opcode, const CountedString *find,
                       const CountedCells *replacement, uint32_t after, uint32_t before);
// Finds or creates the entry; null when the array cannot grow. The pointer
// is valid until the next entry is created.
ContractionCharacter *getContractionCharacter(ContractionTableBuild *build, Character character);
int saveContractionCharacters(ContractionTableBuild *build);

// Classes. addContractionClass reports the overflow itself (on the file
// given) and gives null then.
const ContractionClass *addContractionClass(ContractionTableBuild *build, DataFile *file,
                                            const ContractionClassName &name);
const ContractionClass *findContractionClass(const ContractionTableBuild *build, const Character *characters,
                                             unsigned length);
int addBuiltinContractionClasses(ContractionTableBuild *build);
void freeContractionClasses(ContractionTableBuild *build);

// UTF-8 text of some characters for a message, cut short (at a character
// boundary) where a message could not show more anyway.
struct ContractionMessageText {
  char bytes[0X200];
  int length;
};
void makeContractionMessageText(ContractionMessageText *text, const Character *characters, size_t length);
