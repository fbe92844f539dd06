// vornix-ctb: contracts text into braille, or writes and checks the
// verification tables of a contraction table.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "contraction/contracted_text_layout.h"
#include "contraction/contraction_table.h"
#include "contraction/verification_table.h"
#include "core/counted_lines.h"
#include "core/datafile/datafile.h"
#include "core/log.h"
#include "core/options/options.h"
#include "core/parse.h"
#include "core/program.h"
#include "core/replace_file.h"
#include "core/stream.h"
#include "core/utf8.h"
#include "tables/preferences/preferences.h"
#include "tables/text/text_table.h"
#include "tables/text/text_table_compiler.h"

namespace {

// Reads text line by line, decodes it from UTF-8 and hands each line to a processor: either the
// layout, which contracts it and writes to standard output, or the writer of a verification table.
// With a verification table but no input files, the table is checked instead. Nearly all state
// sits in one global object, because the line and cell callbacks take no context of their own;
// main has to fill in the table, layout and cell writer before any input is read.
char *tablesDirectory;
char *contractionTableName;
char *textTableName;
char *verificationTableName;
int reformatText;
char *outputWidthText;
int forceOutput;

const OptionRow optionTable[] = {
    tablesDirectoryOptionRow(&tablesDirectory),
    {.word = "contraction-table",
     .argumentName = "file",
     .description = "Contraction table.",
     .defaultText = "en-us-g2",
     .letter = 'c',
     .setting = &contractionTableName},
    {.word = "text-table",
     .argumentName = "file",
     .description = "Text table.",
     .letter = 't',
     .setting = &textTableName},
    {.word = "verification-table",
     .argumentName = "file",
     .description = "Contraction verification table.",
     .letter = 'v',
     .setting = &verificationTableName},
    {.word = "reformat-text", .description = "Reformat input.", .letter = 'r', .setting = &reformatText},
    {.word = "output-width",
     .argumentName = "columns",
     .description = "Maximum length of an output line.",
     .defaultText = "",
     .letter = 'w',
     .setting = &outputWidthText},
    {.word = "force-output", .description = "Force immediate output.", .letter = 'f', .setting = &forceOutput},
    helpOptionRow,
    fullHelpOptionRow,
};

const ProgramDescriptor programDescriptor = {
    .optionTable = optionTable,
    .optionCount = sizeof(optionTable) / sizeof(optionTable[0]),
    .applicationName = "vornix-ctb",
    .operandsSummary = "[{input-file | -} ...]",
};

// Far above any real line; past it the input is refused, so that memory
// follows this bound and never the input.
constexpr size_t inputLineLimit = 0x2000000;

using CellWriter = void (*)(unsigned char cell);
using LineProcessor = bool (*)(const Character *characters, size_t count);

// Declared early because the tool object below uses it as the default line processor.
bool contractInputLine(const Character *characters, size_t count);

// Writes the laid-out text to the output stream, each cell as a character.
class StreamTextOutput final : public ContractedTextOutput {
 public:
  bool writeCells(std::span<const unsigned char> cells) override;
  bool writeCharacter(Character character) override;
};

// Shared by main and the callbacks. The contraction table is only borrowed from main, which sets
// the pointer back to null before it frees the table.
struct ContractionTool {
  int status = PROGRAM_STATUS_FAILURE;
  ContractionTable *table = nullptr;
  OwnedTextTable textTable;
  CellWriter cellWriter = nullptr;
  LineProcessor lineProcessor = contractInputLine;

  // Zero means that no width was given on the command line.
  size_t outputWidth = 0;
  StreamTextOutput textOutput;
  // Optional because it can be built only once the contraction table has been compiled.
  std::optional<ContractedTextLayout> layout;
  FILE *output = stdout;
  std::string pendingOutput;

  // The decoded form of the current input line, and where it came from.
  std::vector<Character> lineCharacters;
  const char *inputName = nullptr;
  unsigned inputLine = 0;

  OwnedText verificationPath;
  FILE *verificationStream = nullptr;
  bool writingVerificationTable = false;
  FileReplacement verificationOutput;
};

ContractionTool tool;

// Always returns false, so that callbacks can return it directly; the failure itself travels in
// the status field.
bool reportOutOfMemory() {
  errno = ENOMEM;
  logOutOfMemory();
  tool.status = PROGRAM_STATUS_FAILURE;
  return false;
}

// The stream's error flag stays set once a write has failed, so a check after later writes still
// finds it.
bool checkOutputError() {
  if (!std::ferror(tool.output)) return true;
  logSystemError(errno, "output");
  tool.status = PROGRAM_STATUS_FAILURE;
  return false;
}

// The result of fflush can be ignored, since a failed flush also sets the error flag that is
// checked next.
bool flushOutput() {
  std::fflush(tool.output);
  return checkOutputError();
}

// Only collects, and may throw when memory runs out; StreamTextOutput's methods catch that before
// it reaches the layout.
void appendOutputCharacter(Character character) {
  char utf8[UTF8_SIZE];
  const size_t length = encodeUtf8Character(static_cast<unsigned long>(character), utf8);
  tool.pendingOutput.append(utf8, length);
}

// The characters of a line are collected and written in one piece.
bool writePendingOutput() {
  // A short write is not looked at here but found through the stream's error flag below.
  fwrite_unlocked(tool.pendingOutput.data(), 1, tool.pendingOutput.size(), tool.output);
  tool.pendingOutput.clear();
  return checkOutputError();
}

bool StreamTextOutput::writeCharacter(Character character) {
  try {
    appendOutputCharacter(character);
  } catch (const std::bad_alloc &) {
    return reportOutOfMemory();
  }
  return writePendingOutput();
}

// Characters above U+007F are written in UTF-8 like the rest of the output.
void writeCellAsTextCharacter(unsigned char cell) {
  // Depends on currentTextTable, which loadTextTable sets before any cell is written this way.
  appendOutputCharacter(textTableCharacterFor(currentTextTable, cell));
}

void writeCellAsCharacterCode(unsigned char cell) { appendOutputCharacter(braillePatternCharacter(cell)); }

bool StreamTextOutput::writeCells(std::span<const unsigned char> cells) {
  try {
    for (const unsigned char cell : cells) tool.cellWriter(cell);
  } catch (const std::bad_alloc &) {
    // Drops the cells collected so far, or they would go out in front of the next piece of text.
    tool.pendingOutput.clear();
    return reportOutOfMemory();
  }
  return writePendingOutput();
}

// A failure of the layout was logged where it happened, but for a
// paragraph too long to join, which only this line can place.
bool contractInputLine(const Character *characters, size_t count) {
  if (!tool.layout->addLine(characters, count)) {
    if (tool.layout->paragraphTooLong()) {
      logPrintf(LOG_ERR, "%s[%u]: paragraph too long: more than %zu characters", tool.inputName, tool.inputLine,
                CONTRACTED_PARAGRAPH_LIMIT);
    }
    tool.status = PROGRAM_STATUS_FAILURE;
    return false;
  }
  // With forced output each line is flushed as soon as it is accepted; otherwise the flush waits
  // for the end of the stream.
  return !forceOutput || flushOutput();
}

// Returning true goes on to the next line, false ends the run with a failure.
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
      // A line that can't be written as a verification line is skipped with a warning, and the
      // status stays as it was, so the rest of the table can still be written.
      logPrintf(LOG_WARNING, "%s[%u]: verification line not written: %s", tool.inputName, tool.inputLine,
                describeVerificationLineResult(result));
      return true;
  }
}

// The whole line: a NUL byte is a character like any other control
// character.
int processInputLine(char *line, size_t length, void *data) {
  // Counted before any work, so that messages for this line use numbers starting at 1.
  tool.inputLine += 1;
  try {
    // A character takes at least one byte, so the byte count is room enough for the decoded line.
    // The buffer only grows and is reused by later lines.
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
      // The decoder may have moved on, so the position is put back to the start of the bad
      // sequence. For the bytes 61 62 FF 63 the warning gives offset 2, the first two characters
      // are kept and the last byte is dropped.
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

// Line numbers and status start afresh for each stream, while the layout is shared by all of them
// and finished at the end of each.
int processInputStream(FILE *stream, const char *name) {
  tool.inputName = name;
  tool.inputLine = 0;
  tool.status = PROGRAM_STATUS_SUCCESS;

  const LinesEnd end = forEachCountedLine(stream, inputLineLimit, processInputLine, nullptr);
  if (end == LinesEnd::tooLong) {
    // What came before is written; the rest cannot be, so the run fails.
    if (tool.layout) tool.layout->finish();
    flushOutput();
    // The overlong line never reached processInputLine, so the counter still stands at the line
    // before it.
    logPrintf(LOG_ERR, "%s[%u]: line too long: more than %zu bytes", tool.inputName, tool.inputLine + 1,
              inputLineLimit);
    return PROGRAM_STATUS_FAILURE;
  }
  if (end != LinesEnd::read) return PROGRAM_STATUS_FAILURE;
  // Failures inside the callbacks are seen through the status field; it is checked before the
  // layout is finished, so no more text is laid out after a failure.
  if (tool.status != PROGRAM_STATUS_SUCCESS) return tool.status;
  // Finishing the layout comes before the flush, so that text it still holds is written and any
  // write error is found before success is reported.
  if (!tool.layout->finish() || !flushOutput()) return PROGRAM_STATUS_FAILURE;
  return PROGRAM_STATUS_SUCCESS;
}

// Stops at the first file that fails. Standard input, named by a dash, is read in its turn among
// the files and is not closed.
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

// An empty text leaves the width at 0. Otherwise it must be an integer of at least 1; no upper
// limit is passed.
bool setOutputWidth() {
  if (!*outputWidthText) return true;

  int width = 0;
  const int minimum = 1;
  if (!parseBoundedInteger(&width, outputWidthText, &minimum, nullptr)) {
    logPrintf(LOG_ERR, "%s: %s", "invalid output width", outputWidthText);
    return false;
  }
  tool.outputWidth = static_cast<size_t>(width);
  return true;
}

// Without a table name, cells are written as braille pattern characters and currentTextTable is
// left alone.
int loadTextTable() {
  if (!*textTableName) {
    tool.cellWriter = writeCellAsCharacterCode;
    return PROGRAM_STATUS_SUCCESS;
  }

  tool.cellWriter = writeCellAsTextCharacter;
  const OwnedText path(textTablePath(tablesDirectory, textTableName));
  if (!path) return PROGRAM_STATUS_FAILURE;
  tool.textTable.reset(buildTextTable(path.get()));
  if (!tool.textTable) return PROGRAM_STATUS_FAILURE;

  // Also the table the translator falls back to.
  currentTextTable = tool.textTable.get();
  return PROGRAM_STATUS_SUCCESS;
}

int openVerificationTable(bool writing) {
  tool.verificationPath.reset(makeVerificationTablePath(tablesDirectory, verificationTableName));
  if (!tool.verificationPath) return PROGRAM_STATUS_FAILURE;

  if (writing) {
    tool.verificationStream = openVerificationTableOutput(tool.verificationOutput, tool.verificationPath.get());
    // Set only when the output was opened, since closeVerificationTable uses it to choose between
    // completing a replacement and closing a plain input stream.
    tool.writingVerificationTable = tool.verificationStream != nullptr;
  } else {
    tool.verificationStream = openDataFileStream(tool.verificationPath.get(), "r", 0);
  }
  if (!tool.verificationStream) return PROGRAM_STATUS_FAILURE;

  // From here on input lines go to the verification table and no longer to the layout. When the
  // table is only checked, no lines are read and this has no effect.
  tool.lineProcessor = writeVerificationLine;
  return PROGRAM_STATUS_SUCCESS;
}

// A verification table that was written replaces the old one only when
// everything went well.
int closeVerificationTable(int status) {
  if (!tool.verificationStream) return status;
  FILE *stream = tool.verificationStream;
  // Cleared first, so that a second call would find nothing to close.
  tool.verificationStream = nullptr;

  // In this branch the stream belongs to the file replacement, so it is ended by abandon or commit
  // and not by fclose. A failed commit turns a successful run into a failure.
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
  // Has to follow the loading of the defaults, which would otherwise be able to overwrite it.
  prefs.expandCurrentWord = 0;

  const ProgramStatus optionStatus = handleProgramOptions(&programDescriptor, &argc, &argv);
  if (optionStatus == PROGRAM_STATUS_HELP_SHOWN) return PROGRAM_STATUS_SUCCESS;
  if (optionStatus != PROGRAM_STATUS_SUCCESS) return optionStatus;

  if (!setOutputWidth()) return PROGRAM_STATUS_USAGE_ERROR;

  int status = PROGRAM_STATUS_FAILURE;
  OwnedContractionTable table;
  // If the path can't be made or the table doesn't compile, the pointer stays null, the work below
  // is skipped and the status remains a failure.
  if (const OwnedText path{makeContractionTablePath(tablesDirectory, contractionTableName)}) {
    table.reset(compileContractionTable(path.get()));
  }
  tool.table = table.get();

  if (tool.table) {
    tool.layout.emplace(tool.table, tool.textOutput, tool.outputWidth, reformatText != 0);
    status = loadTextTable();

    // Input operands decide the direction: with them the verification table is written, without
    // them it is opened for reading and checked.
    if (status == PROGRAM_STATUS_SUCCESS && *verificationTableName) status = openVerificationTable(argc > 0);

    if (status == PROGRAM_STATUS_SUCCESS) {
      if (argc > 0) {
        status = processInputFiles(argv, argc);
      } else if (tool.verificationStream) {
        status = checkVerificationTable(tool.verificationStream, tool.verificationPath.get(), tool.table);
      } else {
        status = processInputStream(stdin, "standard input");
      }
    }

    if (tool.textTable) {
      // The global pointer goes back to the built-in table before the loaded one is freed, or it
      // would be left dangling.
      currentTextTable = &builtinTextTable;
      tool.textTable.reset();
    }
    // The layout was built on the contraction table, so it is destroyed first.
    tool.layout.reset();
    tool.table = nullptr;
    table.reset();
  }

  // Runs after failures too, so that an unfinished verification table is abandoned and doesn't
  // replace the old one.
  status = closeVerificationTable(status);
  tool.verificationPath.reset();
  return status;
}
