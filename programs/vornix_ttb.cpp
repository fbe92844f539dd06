// vornix-ttb: converts a text table from one file format to another,
// checks that a table can be read, or opens it in the editor.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/charset.h"
#include "core/log.h"
#include "core/options/options.h"
#include "core/path.h"
#include "core/program.h"
#include "tabletools/ttb/table_editor.h"
#include "tabletools/ttb/table_files.h"
#include "tabletools/ttb/table_formats.h"

namespace {

// Gathers the options and operands into one TextTableSettings and hands it to the editor or the
// converter. The options are handled first, because the output name and both formats may depend on
// them; the operands are then taken off the front of argv one by one. Formats and character set
// are settled before either tool starts, so a mistake in them ends the run early. main turns
// running out of memory into a logged failure.
char *tablesDirectory;
int editTable;
char *inputFormatWord;
char *outputFormatWord;
char *charsetName;

const OptionRow optionTable[] = {
    tablesDirectoryOptionRow(&tablesDirectory, "Path to directory containing text tables."),
    {.word = "edit", .description = "Edit table.", .letter = 'e', .setting = &editTable},
    {.word = "input-format",
     .argumentName = "format",
     .description = "Format of input file.",
     .letter = 'i',
     .setting = &inputFormatWord},
    {.word = "output-format",
     .argumentName = "format",
     .description = "Format of output file.",
     .letter = 'o',
     .setting = &outputFormatWord},
    {.word = "charset",
     .argumentName = "charset",
     .description = "8-bit character set to use.",
     .letter = 'c',
     .setting = &charsetName},
    helpOptionRow,
    fullHelpOptionRow,
};

const ProgramDescriptor programDescriptor = {
    .optionTable = optionTable,
    .optionCount = sizeof(optionTable) / sizeof(optionTable[0]),
    .applicationName = "vornix-ttb",
    .operandsSummary = "input-table [output-table]",
};

// An option left out and one given as empty text count the same.
bool isSet(const char *setting) { return setting && *setting; }

int runTool(int argc, char *argv[]) {
  const ProgramStatus optionStatus = handleProgramOptions(&programDescriptor, &argc, &argv);
  if (optionStatus == PROGRAM_STATUS_HELP_SHOWN) return PROGRAM_STATUS_SUCCESS;
  if (optionStatus != PROGRAM_STATUS_SUCCESS) return optionStatus;

  if (argc == 0) {
    logPrintf(LOG_ERR, "missing input table");
    return PROGRAM_STATUS_USAGE_ERROR;
  }
  TextTableSettings settings = {};
  settings.tablesDirectory = tablesDirectory;
  settings.inputName = *argv++;
  argc -= 1;

  // Lives to the end of the run, as the settings point into it.
  std::string derivedOutputName;
  // An output operand wins; without one, a format word alone is enough to derive a name from the
  // input's. With neither, outputName stays null and no output format is selected.
  if (argc > 0) {
    settings.outputName = *argv++;
    argc -= 1;
  } else if (isSet(outputFormatWord)) {
    const char *input = settings.inputName;
    const char *extension = extensionOfPath(input);
    // The directory part is kept, so the output lands beside the input. With extension at the dot
    // of "en.abc" the stem length is 2, and a format word of "xyz" gives "en.xyz"; without an
    // extension the whole name is the stem.
    const size_t stemLength = extension ? static_cast<size_t>(extension - input) : std::strlen(input);
    derivedOutputName.assign(input, stemLength);
    derivedOutputName += '.';
    derivedOutputName += outputFormatWord;
    settings.outputName = derivedOutputName.c_str();
  }

  if (argc > 0) {
    logPrintf(LOG_ERR, "too many parameters");
    return PROGRAM_STATUS_USAGE_ERROR;
  }

  settings.inputFormat = selectTextTableFormat(inputFormatWord, settings.inputName, "input");
  if (!settings.inputFormat) return PROGRAM_STATUS_USAGE_ERROR;
  if (settings.outputName) {
    settings.outputFormat = selectTextTableFormat(outputFormatWord, settings.outputName, "output");
    if (!settings.outputFormat) return PROGRAM_STATUS_USAGE_ERROR;
  }

  if (isSet(charsetName)) {
    if (!selectCharset(charsetName)) {
      logPrintf(LOG_ERR, "cannot establish character set: %s", charsetName);
      return PROGRAM_STATUS_SETUP_ERROR;
    }
    // Set only once the character set has been accepted, and before the editor or converter runs.
    textTableCharset = charsetName;
  }

  // The editor gets the same settings as the converter, so outputName may be null there as well.
  if (editTable) return runTextTableEditor(settings);
  return convertTextTable(settings);
}

}  // namespace

int main(int argc, char *argv[]) {
  try {
    return runTool(argc, argv);
  } catch (const std::bad_alloc &) {
    logOutOfMemory();
    return PROGRAM_STATUS_FAILURE;
  }
}
