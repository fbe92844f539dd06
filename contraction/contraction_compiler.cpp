// The ".ctb" compiler: an include directive and one fallback that reads
// every other line as an opcode line (prefixes, the opcode keyword and its
// operands).
#include <cstdlib>
#include <cstring>
#include <new>

#include "contraction/contraction_build.h"
#include "contraction/contraction_table_object.h"
#include "contraction/external_contraction.h"
#include "core/datafile/directives.h"
#include "core/file_status.h"
#include "core/log.h"

// A name's position is its opcode number, because takeContractionOpcode casts the index to
// ContractionOpcode. A new opcode must take the same place here as in the enumeration.
const char *const contractionOpcodeNames[CONTRACTION_OPCODE_COUNT] = {
    "capsign",   "begcaps",       "endcaps", "letsign",    "numsign", "literal",     "always",   "repeatable",
    "largesign", "lastlargesign", "word",    "joinword",   "lowword", "contraction", "sufword",  "prfword",
    "begword",   "begmidword",    "midword", "midendword", "endword", "prepunc",     "postpunc", "begnum",
    "midnum",    "endnum",        "class",   "after",      "before",
};

namespace {

constexpr const char *classNameDescription = "character class name";

ContractionTableBuild *buildOf(void *data) { return static_cast<ContractionTableBuild *>(data); }

// The format must hold exactly one "%.*s", which takes the length and the bytes.
void reportOperand(DataFile *file, const char *format, const Character *characters, size_t length) {
  ContractionMessageText text;
  makeContractionMessageText(&text, characters, length);
  logDataFileProblem(file, format, text.length, text.bytes);
}

int takeContractionOpcode(DataFile *file, const ContractionTableBuild *build, ContractionOpcode *opcode) {
  OperandSpan operand;
  if (!takeOperand(file, &operand, "opcode")) return 0;

  // Keywords are matched exactly: case matters.
  for (unsigned number = 0; number < CONTRACTION_OPCODE_COUNT; ++number) {
    // Comparing lengths first keeps the loop below within the keyword and stops "word" from
    // matching the start of a longer operand.
    if (operand.length != build->opcodeNameLengths[number]) continue;
    const char *name = contractionOpcodeNames[number];
    unsigned index = 0;
    while (index < operand.length && operand.characters[index] == static_cast<unsigned char>(name[index])) ++index;
    if (index == operand.length) {
      *opcode = static_cast<ContractionOpcode>(number);
      return 1;
    }
  }

  reportOperand(file, "opcode not defined: %.*s", operand.characters, operand.length);
  return 0;
}

// Classes are looked up as the line is read, so a class must be defined above the first line that
// names it in a prefix.
int takeContractionClass(DataFile *file, const ContractionTableBuild *build, uint32_t *bit) {
  OperandSpan operand;
  if (!takeOperand(file, &operand, classNameDescription)) return 0;

  const ContractionClass *found = findContractionClass(build, operand.characters, operand.length);
  if (!found) {
    reportOperand(file, "character class not defined: %.*s", operand.characters, operand.length);
    return 0;
  }
  *bit = found->bit;
  return 1;
}

int takeFindText(DataFile *file, CountedString *find) {
  if (!takeStringOperand(file, find, 0, "find text")) return 0;

  // A rule without find characters could never advance a translation.
  if (!find->length) {
    logDataFileProblem(file, "empty find text");
    return 0;
  }
  return 1;
}

int takeReplacementPattern(DataFile *file, CountedCells *replacement) {
  OperandSpan operand;
  if (!takeOperand(file, &operand, "replacement pattern")) return 0;

  // A lone "=" stands for no replacement cells: only the length is set, to 0. An always rule like
  // that is passed over by acceptAlwaysRule.
  if (operand.length == 1 && operand.characters[0] == '=') {
    replacement->length = 0;
    return 1;
  }
  return parseCellsText(file, replacement, operand.characters, operand.length);
}

// Ties the operand's description to the header field that receives the sign, so one function
// serves all five sign opcodes.
struct SignField {
  const char *description;
  TableOffset ContractionTableHeader::*field;
};

// Indexed by the opcode's distance from CTO_CAPSIGN, so the rows must follow the opcode order:
// letsign is 3 and finds the letter sign.
const SignField signFields[] = {
    {"capital sign", &ContractionTableHeader::capitalSign},
    {"begin capital sign", &ContractionTableHeader::beginCapitalSign},
    {"end capital sign", &ContractionTableHeader::endCapitalSign},
    {"letter sign", &ContractionTableHeader::letterSign},
    {"number sign", &ContractionTableHeader::numberSign},
};

int processSignLine(DataFile *file, ContractionTableBuild *build, ContractionOpcode opcode) {
  const SignField &sign = signFields[opcode - CTO_CAPSIGN];
  CountedCells cells;
  // A bad operand gives 1, as a good line does; 0 is kept for a sign that could not be saved.
  if (!takeCellsOperand(file, &cells, sign.description)) return 1;
  return saveContractionSign(build, &cells, sign.field);
}

bool processClassLine(DataFile *file, ContractionTableBuild *build) {
  OperandSpan operand;
  if (!takeOperand(file, &operand, classNameDescription)) return true;

  // The built-in classes are already in the list, so a line that defines "letter" again is refused
  // too.
  if (findContractionClass(build, operand.characters, operand.length)) {
    reportOperand(file, "character class already defined: %.*s", operand.characters, operand.length);
    return true;
  }

  const ContractionClass *newClass;
  // Building the name argument can itself run out of memory before addContractionClass is entered,
  // and that function catches only its own failures.
  try {
    newClass = addContractionClass(build, file, ContractionClassName(operand.characters, operand.length));
  } catch (const std::bad_alloc &) {
    logOutOfMemory();
    return false;
  }
  // The failure has been reported already, so only this line is given up.
  if (!newClass) return true;

  CountedString characters;
  // The class exists from here on, even when its characters cannot be read; it then has no
  // members.
  if (!takeStringOperand(file, &characters, 0, "characters")) return true;

  for (unsigned index = 0; index < characters.length; ++index) {
    // The entry is fetched anew for each character because creating one may move the array. A
    // character in several classes gathers their bits, and one listed twice changes nothing.
    ContractionCharacter *entry = getContractionCharacter(build, characters.characters[index]);
    if (!entry) return false;
    entry->attributes |= newClass->bit;
  }
  return true;
}

const DirectiveEntry contractionTableDirectiveEntries[] = {
    DATA_FILE_INCLUDE_DIRECTIVE,
    {nullptr, processContractionOpcodeLine, 0},
};

DirectiveTable contractionTableDirectives = {
    contractionTableDirectiveEntries,
    sizeof(contractionTableDirectiveEntries) / sizeof(contractionTableDirectiveEntries[0]),
    nullptr,
    0,
    nullptr,
};

// Frees everything a compilation made but the image it hands over.
class BuildGuard {
 public:
  explicit BuildGuard(ContractionTableBuild *build) : build_(build) {}
  // Runs on every way out of the compilation, so the early returns there need no cleanup of their
  // own.
  ~BuildGuard() {
    freeContractionClasses(build_);
    destroyTableArea(build_->area);
    std::free(build_->characters);
  }
  // A copy would free the same build twice.
  BuildGuard(const BuildGuard &) = delete;
  BuildGuard &operator=(const BuildGuard &) = delete;

 private:
  ContractionTableBuild *build_;
};

ContractionTable *compileExternalContractionTable(const char *path) {
  ContractionTable *table = newContractionTableObject();
  if (!table) return nullptr;

  // Set before the start, which is given nothing but the table. It also marks the table as
  // external for makeCharacterInfo.
  table->command = strdup(path);
  if (!table->command) {
    logOutOfMemory();
    std::free(table);
    return nullptr;
  }

  if (!startExternalContractionTable(table)) {
    // The table holds the only pointer to the command, so the command is freed first.
    std::free(table->command);
    std::free(table);
    return nullptr;
  }
  return table;
}

}  // namespace

// Prefixes are read in a loop until another opcode ends the line. In "after letter before digit
// always x =" the first two rounds set the letter bit in after and the digit bit in before, and
// the third adds the rule with both masks. A faulty operand gives 1, which drops the line; 0 means
// the build itself failed.
int processContractionOpcodeLine(DataFile *file, void *data) {
  ContractionTableBuild *build = buildOf(data);
  uint32_t after = 0;
  uint32_t before = 0;

  for (;;) {
    ContractionOpcode opcode;
    if (!takeContractionOpcode(file, build, &opcode)) return 1;

    switch (opcode) {
      case CTO_AFTER:
      case CTO_BEFORE: {
        uint32_t bit;
        if (!takeContractionClass(file, build, &bit)) return 1;
        (opcode == CTO_AFTER ? after : before) |= bit;
        // Goes back to the for loop for the next opcode; repeated prefixes of one kind add up, so
        // "after space after digit" holds both bits.
        continue;
      }

      case CTO_CAPSIGN:
      case CTO_BEGCAPS:
      case CTO_ENDCAPS:
      case CTO_LETSIGN:
      case CTO_NUMSIGN:
        return processSignLine(file, build, opcode);

      case CTO_CLASS:
        return processClassLine(file, build);

      case CTO_LITERAL:
      // These two opcodes take no replacement operand, so the rule is added with a null one.
      case CTO_CONTRACTION: {
        CountedString find;
        if (!takeFindText(file, &find)) return 1;
        return addContractionRule(build, opcode, &find, nullptr, after, before);
      }

      // Every other opcode takes find text and then a replacement, so a new one of that shape
      // needs no case of its own.
      default: {
        CountedString find;
        CountedCells replacement;
        if (!takeFindText(file, &find) || !takeReplacementPattern(file, &replacement)) return 1;
        return addContractionRule(build, opcode, &find, &replacement, after, before);
      }
    }
  }
}

// The data passes through the directive table to processContractionOpcodeLine, which casts it
// back, so it must point to a ContractionTableBuild.
int processContractionTableLine(DataFile *file, void *data) {
  return dispatchDirective(file, &contractionTableDirectives, "contraction table directive", data);
}

namespace {

// Prepares the build, lets read fill it from the source, and hands the
// image over to a new table object.
template <typename Reader>
ContractionTable *compileContractionSource(Reader read) {
  if (!setTableExtensionVariables(".ctb", ".cti")) return nullptr;

  // Zeroed throughout, so that the guard finds null pointers for whatever an early return leaves
  // unmade.
  ContractionTableBuild build{};
  for (unsigned number = 0; number < CONTRACTION_OPCODE_COUNT; ++number) {
    build.opcodeNameLengths[number] = static_cast<unsigned char>(std::strlen(contractionOpcodeNames[number]));
  }
  // The first built-in class must get CTC_SPACE, so this has to be set before the built-in classes
  // are added.
  build.nextClassBit = CTC_SPACE;
  BuildGuard guard(&build);

  build.area = newTableArea();
  if (!build.area) {
    logOutOfMemory();
    return nullptr;
  }
  // The header must be the first allocation: getContractionBuildHeader looks for it at offset 0.
  if (!allocateTableSpace(build.area, nullptr, sizeof(ContractionTableHeader), alignof(ContractionTableHeader))) {
    return nullptr;
  }
  // Added before the source is read, so that its lines can name these classes in prefixes.
  if (!addBuiltinContractionClasses(&build)) return nullptr;

  if (!read(&build)) return nullptr;
  // The character entries stay in their own array while lines still add to them, and go into the
  // image only when reading is over.
  if (!saveContractionCharacters(&build)) return nullptr;

  ContractionTable *table = newContractionTableObject();
  if (!table) return nullptr;
  // Header and size are taken after the last addition, so both describe the finished image.
  table->data.compiled.header = getContractionBuildHeader(&build);
  table->data.compiled.size = getTableAreaUsed(build.area);
  // The table now owns the image. The area must let go of it before the guard destroys the area on
  // return.
  resetTableArea(build.area);
  return table;
}

}  // namespace

ContractionTable *compileContractionTable(const char *path) {
  // An executable file is run as an external translator; any other path is read as table source.
  if (isExecutableFile(path)) return compileExternalContractionTable(path);
  return compileContractionSource(
      [path](ContractionTableBuild *build) { return readDataFile(path, processContractionTableLine, build); });
}

// A stream has no path to run, so its content is always compiled as table source.
ContractionTable *compileContractionTableStream(FILE *stream, const char *name) {
  return compileContractionSource([stream, name](ContractionTableBuild *build) {
    return readDataFileStream(nullptr, stream, name, processContractionTableLine, build);
  });
}
