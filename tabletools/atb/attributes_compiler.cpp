// The ".atb" compiler: "dot" rules, each raising one dot by the state of
// one attribute bit, and includes.
#include <cstring>
#include <new>
#include <string>

#include "core/datafile/datafile.h"
#include "core/datafile/directives.h"
#include "core/log.h"
#include "core/utf8.h"
#include "tabletools/atb/attributes_table.h"

namespace {

struct AttributeName {
  const char *name;
  unsigned char bit;
};

// Searched in this order; the first exact match wins.
constexpr AttributeName attributeNames[] = {
    {"fg-blue", 0x01}, {"fg-green", 0x02}, {"fg-red", 0x04}, {"fg-bright", 0x08}, {"bg-blue", 0x10}, {"bg-green", 0x20},
    {"bg-red", 0x40},  {"blink", 0x80},    {"bit0", 0x01},   {"bit1", 0x02},      {"bit2", 0x04},    {"bit3", 0x08},
    {"bit4", 0x10},    {"bit5", 0x20},     {"bit6", 0x40},   {"bit7", 0x80},      {"bit01", 0x01},   {"bit02", 0x02},
    {"bit04", 0x04},   {"bit08", 0x08},    {"bit10", 0x10},  {"bit20", 0x20},     {"bit40", 0x40},   {"bit80", 0x80},
};

bool namesAttribute(const char *name, const Character *characters, unsigned length) {
  if (std::strlen(name) != length) return false;
  for (unsigned index = 0; index < length; ++index) {
    if (characters[index] != static_cast<unsigned char>(name[index])) return false;
  }
  return true;
}

int handleDotDirective(DataFile *file, void *data) {
  auto *build = static_cast<AttributesTableBuild *>(data);

  int dotIndex;
  if (!takeDotOperand(file, &dotIndex)) return 1;

  OperandSpan operand;
  if (!takeOperand(file, &operand, "attribute")) return 1;
  // An operator with no name after it says nothing.
  if (operand.length < 2) return 1;

  unsigned char relation;
  switch (operand.characters[0]) {
    case '=':
      relation = ATTRIBUTE_RELATION_SET;
      break;
    case '~':
      relation = ATTRIBUTE_RELATION_CLEAR;
      break;
    default: {
      // The whole first character, so that one beyond ASCII stays valid UTF-8.
      const std::string text = utf8FromCharacters(operand.characters, 1);
      logDataFileProblem(file, "invalid attribute operator: %s", text.c_str());
      return 1;
    }
  }

  const Character *name = operand.characters + 1;
  const unsigned nameLength = operand.length - 1;
  for (const AttributeName &attribute : attributeNames) {
    if (namesAttribute(attribute.name, name, nameLength)) {
      build->dots[dotIndex] = {attribute.bit, relation};
      return 1;
    }
  }

  const std::string text = utf8FromCharacters(name, nameLength);
  logDataFileProblem(file, "invalid attribute name: %.*s", static_cast<int>(text.size()), text.c_str());
  return 1;
}

const DirectiveEntry attributesTableDirectiveEntries[] = {
    DATA_FILE_INCLUDE_DIRECTIVE,
    {"dot", handleDotDirective, 0},
};

DirectiveTable attributesTableDirectives = {
    attributesTableDirectiveEntries,
    sizeof(attributesTableDirectiveEntries) / sizeof(attributesTableDirectiveEntries[0]), nullptr, 0, nullptr};

int processAttributesTableLine(DataFile *file, void *data) {
  return dispatchDirective(file, &attributesTableDirectives, "attributes table directive", data);
}

// A dot that no line named has bit 0 and relation "~", so it is raised for
// every value.
void fillImage(const AttributesTableBuild &build, unsigned char *image) {
  for (unsigned value = 0; value < ATTRIBUTES_TABLE_SIZE; ++value) {
    unsigned char dots = 0;
    for (unsigned dot = 0; dot < ATTRIBUTES_DOT_COUNT; ++dot) {
      const AttributesDotRule &rule = build.dots[dot];
      const bool isSet = (value & rule.attribute) != 0;
      if (isSet != (rule.relation == ATTRIBUTE_RELATION_CLEAR)) dots |= 1u << dot;
    }
    image[value] = dots;
  }
}

// Reads the source with the given reader (which gets the line handler and
// the build) and turns the build into a table.
template <typename Reader>
AttributesTable *compileWith(Reader read) {
  if (!setTableExtensionVariables(".atb", ".ati")) return nullptr;

  AttributesTableBuild build{};
  OwnedTableArea area(newTableArea());
  if (!area) {
    logOutOfMemory();
    return nullptr;
  }
  build.area = area.get();
  if (!allocateTableSpace(build.area, nullptr, ATTRIBUTES_TABLE_SIZE, 1)) return nullptr;

  if (!read(processAttributesTableLine, &build)) return nullptr;

  auto *image = static_cast<unsigned char *>(getTableItem(build.area, 0));
  fillImage(build, image);

  auto *table = new (std::nothrow) AttributesTable{image, ATTRIBUTES_TABLE_SIZE};
  if (!table) {
    logOutOfMemory();
    return nullptr;
  }
  resetTableArea(build.area);
  return table;
}

}  // namespace

AttributesTable *compileAttributesTable(const char *path) {
  return compileWith([path](DataFileHandler handler, void *data) { return readDataFile(path, handler, data); });
}

AttributesTable *compileAttributesTableStream(FILE *stream, const char *name) {
  return compileWith([stream, name](DataFileHandler handler, void *data) {
    return readDataFileStream(nullptr, stream, name, handler, data);
  });
}
