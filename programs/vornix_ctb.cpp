// vornix-ctb: contracts text into braille, or writes and checks the
// verification tables of a contraction table.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <new>
#include <string>
#include <vector>

#include "contraction/contract_text.h"
#include "contraction/contraction_table.h"
#include "contraction/verification_table.h"
#include "core/counted_lines.h"
#include "core/datafile.h"
#include "core/file.h"
#include "core/log.h"
#include "core/options.h"
#include "core/parse.h"
#include "core/program.h"
#include "core/replace_file.h"
#include "core/utf8.h"
#include "tables/preferences/preferences.h"
#include "tables/text/text_table.h"
#include "tables/text/text_table_compiler.h"

namespace {

char *tablesDirectory;
char *contractionTableName;
char *textTableName;
char *verificationTableName;
int reformatText;
char *outputWidthText;
int forceOutput;

const OptionRow optionTable[] = {
    {.word = "tables-directory",
     .argumentName = "directory",
     .description = "Path to directory containing tables.",
     .defaultText = "../etc/vornix",
     .adjuster = anchorInstallPath,
     .letter = 'T',
     .bootPosition = 0,
     .flags = OPTION_FULL_HELP_ONLY,
     .setting = &tablesDirectory,
     .strings = {}},
    {.word = "contraction-table",
     .argumentName = "file",
     .description = "Contraction table.",
     .defaultText = "en-us-g2",
     .adjuster = nullptr,
     .letter = 'c',
     .bootPosition = 0,
     .flags = 0,
     .setting = &contractionTableName,
     .strings = {}},
    {.word = "text-table",
     .argumentName = "file",
     .description = "Text table.",
     .defaultText = nullptr,
     .adjuster = nullptr,
     .letter = 't',
     .bootPosition = 0,
     .flags = 0,
     .setting = &textTableName,
     .strings = {}},
    {.word = "verification-table",
     .argumentName = "file",
     .description = "Contraction verification table.",
     .defaultText = nullptr,
     .adjuster = nullptr,
     .letter = 'v',
     .bootPosition = 0,
     .flags = 0,
     .setting = &verificationTableName,
     .strings = {}},
    {.word = "reformat-text",
     .argumentName = nullptr,
     .description = "Reformat input.",
     .defaultText = nullptr,
     .adjuster = nullptr,
     .letter = 'r',
     .bootPosition = 0,
     .flags = 0,
     .setting = &reformatText,
     .strings = {}},
    {.word = "output-width",
     .argumentName = "columns",
     .description = "Maximum length of an output line.",
     .defaultText = "",
     .adjuster = nullptr,
     .letter = 'w',
     .bootPosition = 0,
     .flags = 0,
     .setting = &outputWidthText,
     .strings = {}},
    {.word = "force-output",
     .argumentName = nullptr,
     .description = "Force immediate output.",
     .defaultText = nullptr,
     .adjuster = nullptr,
     .letter = 'f',
     .bootPosition = 0,
     .flags = 0,
     .setting = &forceOutput,
     .strings = {}},
    helpOptionRow,
    fullHelpOptionRow,
};

const ProgramDescriptor programDescriptor = {
    .optionTable = optionTable,
    .optionCount = sizeof(optionTable) / sizeof(optionTable[0]),
    .useBootParameters = nullptr,
    .useEnvironment = nullptr,
    .configurationFile = nullptr,
    .applicationName = "vornix-ctb",
    .operandsSummary = "[{input-file | -} ...]",
};

constexpr Character BRAILLE_PATTERN_BLOCK = 0x2800;
constexpr size_t UNLIMITED_STARTING_CAPACITY = 128;
// Far above any real line or paragraph; past them the input is refused, so
// that memory follows these bounds and never the input.
constexpr size_t INPUT_LINE_LIMIT = 0x2000000;
constexpr size_t PARAGRAPH_LIMIT = 0x2000000;

using CellWriter = void (*)(unsigned char cell);
using LineProcessor = bool (*)(const Character *characters, size_t count);

bool contractInputLine(const Character *characters, size_t count);

struct ContractionTool {
  int status = PROGRAM_STATUS_FAILURE;
  ContractionTable *table = nullptr;
  TextTable *textTable = nullptr;
  CellWriter cellWriter = nullptr;
  LineProcessor lineProcessor = contractInputLine;

  std::vector<Character> paragraph;
  // Grows as lines need it, up to the width.
  std::vector<unsigned char> cells;
  // The width.
  size_t cellCapacity = 0;
  bool unlimitedWidth = false;
  FILE *output = stdout;
  std::string pendingOutput;

  // The decoded form of the current input line, and where it came from.
  std::vector<Character> lineCharacters;
  const char *inputName = nullptr;
  unsigned inputLine = 0;

  char *verificationPath = nullptr;
  FILE *verificationStream = nullptr;
  bool writingVerificationTable = false;
  FileReplacement verificationOutput;
};

ContractionTool tool;

bool reportOutOfMemory() {
  errno = ENOMEM;
  logOutOfMemory();
  tool.status = PROGRAM_STATUS_FAILURE;
  return false;
}

bool checkOutputError() {
  if (!std::ferror(tool.output)) return true;
  logSystemError(errno, "output");
  tool.status = PROGRAM_STATUS_FAILURE;
  return false;
}

bool flushOutput() {
  std::fflush(tool.output);
  return checkOutputError();
}

void appendOutputCharacter(Character character) {
  char utf8[UTF8_SIZE];
  const size_t length = encodeUtf8Character(static_cast<unsigned long>(character), utf8);
  tool.pendingOutput.append(utf8, length);
}

// The characters of a line are collected and written in one piece.
bool writePendingOutput() {
  fwrite_unlocked(tool.pendingOutput.data(), 1, tool.pendingOutput.size(), tool.output);
  tool.pendingOutput.clear();
  return checkOutputError();
}

bool putOutputCharacter(Character character) {
  try {
    appendOutputCharacter(character);
  } catch (const std::bad_alloc &) {
    return reportOutOfMemory();
  }
  return writePendingOutput();
}

// Characters above U+007F are written in UTF-8 like the rest of the output.
void writeCellAsTextCharacter(unsigned char cell) {
  appendOutputCharacter(textTableCharacterFor(currentTextTable, cell));
}

void writeCellAsCharacterCode(unsigned char cell) { appendOutputCharacter(BRAILLE_PATTERN_BLOCK + cell); }

bool writeCells(const unsigned char *cells, size_t count) {
  try {
    for (size_t index = 0; index < count; index += 1) tool.cellWriter(cells[index]);
  } catch (const std::bad_alloc &) {
    tool.pendingOutput.clear();
    return reportOutOfMemory();
  }
  return writePendingOutput();
}

bool isBlank(Character character) { return std::iswspace(static_cast<wint_t>(character)); }

bool ensureCellBuffer(size_t capacity) {
  try {
    if (tool.cells.size() < capacity) tool.cells.resize(capacity);
  } catch (const std::bad_alloc &) {
    return reportOutOfMemory();
  }
  return true;
}

// Room for this many cells per character is more than any translation can
// use (bounded by what a call can be given).
size_t mostCellsFor(size_t count) {
  return count < INT_MAX / MOST_CELLS_PER_CHARACTER ? count * MOST_CELLS_PER_CHARACTER : INT_MAX;
}

// The first unit of the text is wider than a line: it is translated with
// room enough and goes on a line of its own, followed by the blanks a line
// break would have taken.
bool contractOversizedUnit(const Character *characters, size_t count, size_t width, size_t &consumed) {
  std::vector<int> offsets;
  try {
    offsets.resize(count);
  } catch (const std::bad_alloc &) {
    return reportOutOfMemory();
  }

  const size_t limit = std::max(mostCellsFor(count), width);
  size_t room = width;
  int taken = 0;
  int written = 0;
  while (!taken && room < limit) {
    room = std::min(room * 2, limit);
    if (!ensureCellBuffer(room)) return false;
    taken = static_cast<int>(count);
    written = static_cast<int>(room);
    contractText(tool.table, characters, &taken, tool.cells.data(), &written, offsets.data(), -1);
  }

  if (!taken) {
    // Nothing the translator can do with this character.
    taken = 1;
    written = 0;
  }

  for (int index = 1; index < taken; index += 1) {
    if (offsets[index] >= 0) {
      taken = index;
      written = offsets[index];
      break;
    }
  }

  consumed = static_cast<size_t>(taken);
  while (consumed < count && isBlank(characters[consumed])) consumed += 1;
  return writeCells(tool.cells.data(), static_cast<size_t>(written));
}

// A line broken at a word start ends with the blanks before that word; their
// empty cells are not written.
size_t withoutBreakBlanks(const Character *characters, size_t consumed, const unsigned char *cells, size_t length) {
  while (consumed && isBlank(characters[consumed - 1]) && length && !cells[length - 1]) {
    consumed -= 1;
    length -= 1;
  }
  return length;
}

// The translator is given less room than the width while the text needs
// less, so that memory follows the text and not the setting. With a width,
// such a call counts only when it took all of the text with room left for
// the largest unit, or had room for more than any translation can use: the
// width itself could then not have given anything else. An external
// program is told the room, so it is asked once, with all the room the
// text can use. An unlimited line grows until it holds the whole text.
bool contractAndWrite(const Character *characters, size_t count) {
  while (count) {
    const size_t most = mostCellsFor(count);
    const size_t width = std::min<size_t>(tool.unlimitedWidth ? SIZE_MAX : tool.cellCapacity, INT_MAX);
    size_t room = std::min(width, std::max(tool.cells.size(), UNLIMITED_STARTING_CAPACITY));
    if (tool.table->command && !tool.unlimitedWidth) room = std::min(width, std::max(room, most));

    int consumed;
    int written;
    for (;;) {
      if (!ensureCellBuffer(room)) return false;
      consumed = static_cast<int>(std::min<size_t>(count, INT_MAX));
      written = static_cast<int>(room);
      contractText(tool.table, characters, &consumed, tool.cells.data(), &written, nullptr, -1);

      const bool whole = static_cast<size_t>(consumed) == count;
      const bool settled =
          whole && (tool.unlimitedWidth || static_cast<size_t>(written) + MOST_CELLS_PER_CHARACTER < room);
      if (settled || room >= width || room >= most) break;
      room = std::min(room * 2, width);
    }

    size_t advanced = static_cast<size_t>(consumed);
    if (!advanced) {
      if (!contractOversizedUnit(characters, count, room, advanced)) return false;
    } else {
      size_t length = static_cast<size_t>(written);
      if (advanced < count) length = withoutBreakBlanks(characters, advanced, tool.cells.data(), length);
      if (!writeCells(tool.cells.data(), length)) return false;
    }

    characters += advanced;
    count -= advanced;
    if (count && !putOutputCharacter('\n')) return false;
  }
  return true;
}

bool flushParagraph(Character terminator) {
  if (tool.paragraph.empty()) return true;
  if (!contractAndWrite(tool.paragraph.data(), tool.paragraph.size())) return false;
  tool.paragraph.clear();
  return !terminator || putOutputCharacter(terminator);
}

bool appendToParagraph(const Character *characters, size_t count) {
  std::vector<Character> &paragraph = tool.paragraph;
  const size_t separator = paragraph.empty() ? 0 : 1;
  const size_t needed = paragraph.size() + separator + count;
  if (needed > PARAGRAPH_LIMIT) {
    // What came before is written; the rest cannot be, so the run fails.
    flushParagraph('\n');
    logPrintf(LOG_ERR, "%s[%u]: paragraph too long: more than %zu characters", tool.inputName, tool.inputLine,
              PARAGRAPH_LIMIT);
    tool.status = PROGRAM_STATUS_FAILURE;
    return false;
  }
  try {
    // Growing by at least half each time keeps a long paragraph from being
    // copied again every few lines.
    if (needed > paragraph.capacity()) {
      paragraph.reserve(std::max(needed, paragraph.capacity() + paragraph.capacity() / 2) | 0xFF);
    }
  } catch (const std::bad_alloc &) {
    return reportOutOfMemory();
  }
  if (separator) paragraph.push_back(' ');
  paragraph.insert(paragraph.end(), characters, characters + count);
  return true;
}

bool processTextSegment(const Character *characters, size_t count, Character terminator) {
  if (!reformatText || !count) {
    return flushParagraph('\n') && contractAndWrite(characters, count) && putOutputCharacter(terminator);
  }

  // An indented line starts a new paragraph.
  if (isBlank(characters[0]) && !flushParagraph('\n')) return false;
  if (!appendToParagraph(characters, count)) return false;
  if (terminator == '\f') return flushParagraph(0) && putOutputCharacter(terminator);
  return true;
}

bool contractInputLine(const Character *characters, size_t count) {
  const Character *end = characters + count;
  const Character *start = characters;
  for (const Character *character = start; character < end; character += 1) {
    if (*character != '\f') continue;
    if (!processTextSegment(start, static_cast<size_t>(character - start), '\f')) return false;
    start = character + 1;
  }
  if (!processTextSegment(start, static_cast<size_t>(end - start), '\n')) return false;
  return !forceOutput || flushOutput();
}

bool writeVerificationLine(const Character *characters, size_t count) {
  const VerificationLineResult result = writeContractsLine(tool.verificationStream, tool.table, characters, count);
  switch (result) {
    case VerificationLineResult::written:
      return true;
    case VerificationLineResult::outputError:
      logPrintf(LOG_ERR, "output error: %s", std::strerror(errno));
      tool.status = PROGRAM_STATUS_FAILURE;
      return false;
    case VerificationLineResult::noMemory:
      tool.status = PROGRAM_STATUS_FAILURE;
      return false;
    default:
      logPrintf(LOG_WARNING, "%s[%u]: verification line not written: %s", tool.inputName, tool.inputLine,
                describeVerificationLineResult(result));
      return true;
  }
}

// The whole line: a NUL byte is a character like any other control
// character.
int processInputLine(char *line, size_t length, void *data) {
  tool.inputLine += 1;
  try {
    if (tool.lineCharacters.size() < length + 1) tool.lineCharacters.resize(length + 1);
  } catch (const std::bad_alloc &) {
    return reportOutOfMemory();
  }

  const char *byte = line;
  const char *const end = line + length;
  Character *characters = tool.lineCharacters.data();
  while (byte < end) {
    const char *const start = byte;
    // The 0 behind the line counts, so that a sequence cut short by the end
    // of the line is an invalid one.
    int remaining = static_cast<int>(end - byte) + 1;
    const int character = decodeUtf8Character(&byte, &remaining);
    if (character < 0) {
      byte = start;
      break;
    }
    *characters++ = static_cast<Character>(character);
  }

  // The characters before the bad sequence are kept; the rest of the line
  // is dropped.
  if (byte < end) {
    logPrintf(LOG_WARNING, "%s[%u]: illegal UTF-8 character at offset %u", tool.inputName, tool.inputLine,
              static_cast<unsigned>(byte - line));
  }

  return tool.lineProcessor(tool.lineCharacters.data(), static_cast<size_t>(characters - tool.lineCharacters.data()));
}

int processInputStream(FILE *stream, const char *name) {
  tool.inputName = name;
  tool.inputLine = 0;
  tool.status = PROGRAM_STATUS_SUCCESS;

  const LinesEnd end = forEachCountedLine(stream, INPUT_LINE_LIMIT, processInputLine, nullptr);
  if (end == LinesEnd::tooLong) {
    // What came before is written; the rest cannot be, so the run fails.
    flushParagraph('\n');
    flushOutput();
    logPrintf(LOG_ERR, "%s[%u]: line too long: more than %zu bytes", tool.inputName, tool.inputLine + 1,
              INPUT_LINE_LIMIT);
    return PROGRAM_STATUS_FAILURE;
  }
  if (end != LinesEnd::read) return PROGRAM_STATUS_FAILURE;
  if (tool.status != PROGRAM_STATUS_SUCCESS) return tool.status;
  if (!flushParagraph('\n') || !flushOutput()) return PROGRAM_STATUS_FAILURE;
  return PROGRAM_STATUS_SUCCESS;
}

int processInputFiles(char **names, int count) {
  int status = PROGRAM_STATUS_SUCCESS;
  for (int index = 0; index < count && status == PROGRAM_STATUS_SUCCESS; index += 1) {
    const char *name = names[index];
    if (std::strcmp(name, "-") == 0) {
      status = processInputStream(stdin, "standard input");
      continue;
    }

    FILE *stream = std::fopen(name, "r");
    if (!stream) {
      logPrintf(LOG_ERR, "cannot open input file: %s: %s", name, std::strerror(errno));
      status = PROGRAM_STATUS_FAILURE;
      continue;
    }
    status = processInputStream(stream, name);
    std::fclose(stream);
  }
  return status;
}

bool setOutputWidth() {
  if (!*outputWidthText) {
    tool.unlimitedWidth = true;
    tool.cellCapacity = UNLIMITED_STARTING_CAPACITY;
    return true;
  }

  int width = 0;
  const int minimum = 1;
  if (!parseBoundedInteger(&width, outputWidthText, &minimum, nullptr)) {
    logPrintf(LOG_ERR, "%s: %s", "invalid output width", outputWidthText);
    return false;
  }
  tool.cellCapacity = static_cast<size_t>(width);
  return true;
}

int loadTextTable() {
  if (!*textTableName) {
    tool.cellWriter = writeCellAsCharacterCode;
    return PROGRAM_STATUS_SUCCESS;
  }

  tool.cellWriter = writeCellAsTextCharacter;
  char *path = textTablePath(tablesDirectory, textTableName);
  if (!path) return PROGRAM_STATUS_FAILURE;
  tool.textTable = buildTextTable(path);
  std::free(path);
  if (!tool.textTable) return PROGRAM_STATUS_FAILURE;

  // Also the table the translator falls back to.
  currentTextTable = tool.textTable;
  return PROGRAM_STATUS_SUCCESS;
}

int openVerificationTable(bool writing) {
  tool.verificationPath = makeVerificationTablePath(tablesDirectory, verificationTableName);
  if (!tool.verificationPath) return PROGRAM_STATUS_FAILURE;

  if (writing) {
    tool.verificationStream = openVerificationTableOutput(tool.verificationOutput, tool.verificationPath);
    tool.writingVerificationTable = tool.verificationStream != nullptr;
  } else {
    tool.verificationStream = openDataFileStream(tool.verificationPath, "r", 0);
  }
  if (!tool.verificationStream) return PROGRAM_STATUS_FAILURE;

  tool.lineProcessor = writeVerificationLine;
  return PROGRAM_STATUS_SUCCESS;
}

// A verification table that was written replaces the old one only when
// everything went well.
int closeVerificationTable(int status) {
  if (!tool.verificationStream) return status;
  FILE *stream = tool.verificationStream;
  tool.verificationStream = nullptr;

  if (tool.writingVerificationTable) {
    if (status != PROGRAM_STATUS_SUCCESS) {
      tool.verificationOutput.abandon();
    } else if (!tool.verificationOutput.commit()) {
      logPrintf(LOG_ERR, "output error: %s", std::strerror(errno));
      status = PROGRAM_STATUS_FAILURE;
    }
  } else if (std::fclose(stream) != 0) {
    logSystemError(errno, "fclose");
    status = PROGRAM_STATUS_FAILURE;
  }
  return status;
}

}  // namespace

int main(int argc, char *argv[]) {
  loadDefaultPreferences();
  prefs.expandCurrentWord = 0;

  const ProgramStatus optionStatus = handleProgramOptions(&programDescriptor, &argc, &argv);
  if (optionStatus == PROGRAM_STATUS_HELP_SHOWN) return PROGRAM_STATUS_SUCCESS;
  if (optionStatus != PROGRAM_STATUS_SUCCESS) return optionStatus;

  if (!setOutputWidth()) return PROGRAM_STATUS_USAGE_ERROR;

  int status = PROGRAM_STATUS_FAILURE;
  if (char *path = makeContractionTablePath(tablesDirectory, contractionTableName)) {
    tool.table = compileContractionTable(path);
    std::free(path);
  }

  if (tool.table) {
    status = loadTextTable();

    if (status == PROGRAM_STATUS_SUCCESS && *verificationTableName) status = openVerificationTable(argc > 0);

    if (status == PROGRAM_STATUS_SUCCESS) {
      if (argc > 0) {
        status = processInputFiles(argv, argc);
      } else if (tool.verificationStream) {
        status = checkVerificationTable(tool.verificationStream, tool.verificationPath, tool.table);
      } else {
        status = processInputStream(stdin, "standard input");
      }
    }

    if (tool.textTable) {
      currentTextTable = &builtinTextTable;
      freeTextTable(tool.textTable);
      tool.textTable = nullptr;
    }
    destroyContractionTable(tool.table);
    tool.table = nullptr;
  }

  status = closeVerificationTable(status);
  std::free(tool.verificationPath);
  tool.verificationPath = nullptr;
  return status;
}
