// vornix-trtxt: re-codes text through braille, from files or standard input
// to standard output.
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/options/options.h"
#include "core/owned.h"
#include "core/program.h"
#include "core/stream.h"
#include "tabletools/trtxt/recode_text.h"

namespace {

// Loads an input and an output text table, joins them with standard output in one TextRecoder, and
// sends the stream of each operand through it in turn. The option handler fills these four
// settings through the pointers in optionTable, so nothing may read them before it has run. The
// tables are owned by main and only lent to the recoder, which is why they stay alive until the
// last operand is done.
char *tablesDirectory;
char *inputTableName;
char *outputTableName;
int removeDotsSevenAndEight;

const OptionRow optionTable[] = {
    tablesDirectoryOptionRow(&tablesDirectory, "Path to directory for text tables.",
                             OPTION_FULL_HELP_ONLY | OPTION_CONFIGURABLE | OPTION_ENVIRONMENT),
    {.word = "input-table",
     .argumentName = "file",
     .description = "Path to input text table.",
     .defaultText = RECODING_LOCALE_TABLE,
     .letter = 'i',
     .flags = OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &inputTableName},
    {.word = "output-table",
     .argumentName = "file",
     .description = "Path to output text table.",
     .defaultText = RECODING_UNICODE_TABLE,
     .letter = 'o',
     .flags = OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &outputTableName},
    {.word = "six-dots",
     .description = "Remove dots seven and eight.",
     .letter = '6',
     .flags = OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &removeDotsSevenAndEight},
    helpOptionRow,
    fullHelpOptionRow,
};

const ProgramDescriptor programDescriptor = {
    .optionTable = optionTable,
    .optionCount = sizeof(optionTable) / sizeof(optionTable[0]),
    .applicationName = "vornix-trtxt",
    .operandsSummary = "[{input-file | -} ...]",
};

constexpr const char *standardInputName = "<standard-input>";
constexpr const char *standardOutputName = "<standard-output>";

// Operands share one recoder and are taken in order. The first that fails ends the run, and those
// after it are not opened. A file that cannot be opened gives a setup error, a recoding that fails
// a plain failure.
ProgramStatus recodeOperands(TextRecoder *recoder, char **operands, int count) {
  if (!count) {
    return recodeStream(recoder, stdin, standardInputName) ? PROGRAM_STATUS_SUCCESS : PROGRAM_STATUS_FAILURE;
  }

  for (int index = 0; index < count; ++index) {
    const char *name = operands[index];
    int recoded;

    // "-" may stand anywhere among the file names. Standard input has no owner here, so it is not
    // closed, while a named file is closed at the end of its round.
    if (std::strcmp(name, "-") == 0) {
      recoded = recodeStream(recoder, stdin, standardInputName);
    } else {
      OwnedStream stream(openFile(name, "r", 0));
      if (!stream) return PROGRAM_STATUS_SETUP_ERROR;
      recoded = recodeStream(recoder, stream.get(), name);
    }

    if (!recoded) return PROGRAM_STATUS_FAILURE;
  }
  return PROGRAM_STATUS_SUCCESS;
}

}  // namespace

int main(int argc, char *argv[]) {
  const ProgramStatus options = handleProgramOptions(&programDescriptor, &argc, &argv);
  if (options == PROGRAM_STATUS_HELP_SHOWN) return PROGRAM_STATUS_SUCCESS;
  if (options != PROGRAM_STATUS_SUCCESS) return options;

  // Declared in this order so that the output table is freed first.
  OwnedTextTable inputTable;
  OwnedTextTable outputTable;
  // Only carries a table from the loader to its owner. Each one is handed over before the next
  // load reuses the pointer, so a failed second load still frees the first table.
  TextTable *table;

  if (!loadRecodingTable(tablesDirectory, inputTableName, &table)) return PROGRAM_STATUS_FAILURE;
  inputTable.reset(table);
  if (!loadRecodingTable(tablesDirectory, outputTableName, &table)) return PROGRAM_STATUS_FAILURE;
  outputTable.reset(table);

  TextRecoder recoder{};
  if (!startTextRecoder(&recoder, inputTable.get(), outputTable.get(), removeDotsSevenAndEight != 0, stdout,
                        standardOutputName)) {
    return PROGRAM_STATUS_FAILURE;
  }
  // Only operands are left in argv by now, so a count of zero means that none was given and
  // standard input is read.
  return recodeOperands(&recoder, argv, argc);
}
