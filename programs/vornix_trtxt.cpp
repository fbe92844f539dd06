// vornix-trtxt: re-codes text through braille, from files or standard input
// to standard output.
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/stream.h"
#include "core/options/options.h"
#include "core/owned.h"
#include "core/program.h"
#include "tabletools/trtxt/recode_text.h"

namespace {

char *tablesDirectory;
char *inputTableName;
char *outputTableName;
int removeDotsSevenAndEight;

const OptionRow optionTable[] = {
    {.word = "tables-directory",
     .argumentName = "directory",
     .description = "Path to directory for text tables.",
     .defaultText = "../etc/vornix",
     .adjuster = anchorInstallPath,
     .letter = 'T',
     .bootPosition = 0,
     .flags = OPTION_FULL_HELP_ONLY | OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &tablesDirectory,
     .strings = {}},
    {.word = "input-table",
     .argumentName = "file",
     .description = "Path to input text table.",
     .defaultText = RECODING_LOCALE_TABLE,
     .adjuster = nullptr,
     .letter = 'i',
     .bootPosition = 0,
     .flags = OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &inputTableName,
     .strings = {}},
    {.word = "output-table",
     .argumentName = "file",
     .description = "Path to output text table.",
     .defaultText = RECODING_UNICODE_TABLE,
     .adjuster = nullptr,
     .letter = 'o',
     .bootPosition = 0,
     .flags = OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &outputTableName,
     .strings = {}},
    {.word = "six-dots",
     .argumentName = nullptr,
     .description = "Remove dots seven and eight.",
     .defaultText = nullptr,
     .adjuster = nullptr,
     .letter = '6',
     .bootPosition = 0,
     .flags = OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &removeDotsSevenAndEight,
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
    .applicationName = "vornix-trtxt",
    .operandsSummary = "[{input-file | -} ...]",
};

constexpr const char *standardInputName = "<standard-input>";
constexpr const char *standardOutputName = "<standard-output>";

ProgramStatus recodeOperands(TextRecoder *recoder, char **operands, int count) {
  if (!count) {
    return recodeStream(recoder, stdin, standardInputName) ? PROGRAM_STATUS_SUCCESS : PROGRAM_STATUS_FAILURE;
  }

  for (int index = 0; index < count; ++index) {
    const char *name = operands[index];
    int recoded;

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
  return recodeOperands(&recoder, argv, argc);
}
