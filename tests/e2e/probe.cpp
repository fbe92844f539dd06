// A test program with the key-table tool's options: it prints every setting
// and operand it was given, so the end-to-end cases can see what the option
// engine made of a command line.
#include <cstdio>

#include "core/options/options.h"
#include "core/program.h"

namespace {

int listKeyNames;
int listHelpScreen;
int listRestructuredText;
char *driversDirectory;
char *tablesDirectory;

const OptionRow optionTable[] = {
    {.word = "keys",
     .argumentName = nullptr,
     .description = "List key names.",
     .defaultText = nullptr,
     .adjuster = nullptr,
     .letter = 'k',
     .bootPosition = 0,
     .flags = OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &listKeyNames,
     .strings = {}},
    {.word = "list",
     .argumentName = nullptr,
     .description = "List key table in help screen format.",
     .defaultText = nullptr,
     .adjuster = nullptr,
     .letter = 'l',
     .bootPosition = 0,
     .flags = OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &listHelpScreen,
     .strings = {}},
    {.word = "reStructuredText",
     .argumentName = nullptr,
     .description = "List key table in reStructuredText format.",
     .defaultText = nullptr,
     .adjuster = nullptr,
     .letter = 'r',
     .bootPosition = 0,
     .flags = OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &listRestructuredText,
     .strings = {}},
    {.word = "drivers-directory",
     .argumentName = "directory",
     .description = "Path to directory for loading drivers.",
     .defaultText = "../lib/vornix",
     .adjuster = anchorInstallPath,
     .letter = 'D',
     .bootPosition = 0,
     .flags = OPTION_FULL_HELP_ONLY | OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &driversDirectory,
     .strings = {}},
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
    helpOptionRow,
    fullHelpOptionRow,
};

const ProgramDescriptor programDescriptor = {
    .optionTable = optionTable,
    .optionCount = sizeof(optionTable) / sizeof(optionTable[0]),
    .useBootParameters = nullptr,
    .useEnvironment = nullptr,
    .configurationFile = nullptr,
    .applicationName = "vornix-ktb",
    .operandsSummary = "key-table",
};

}  // namespace

int main(int argc, char *argv[]) {
  ProgramStatus status = handleProgramOptions(&programDescriptor, &argc, &argv);
  if (status == PROGRAM_STATUS_HELP_SHOWN) return 0;
  if (status != PROGRAM_STATUS_SUCCESS) return status;

  printf("keys=%d\n", listKeyNames);
  printf("list=%d\n", listHelpScreen);
  printf("reStructuredText=%d\n", listRestructuredText);
  printf("drivers-directory=%s\n", driversDirectory);
  printf("tables-directory=%s\n", tablesDirectory);
  for (int index = 0; index < argc; index += 1) printf("operand=%s\n", argv[index]);
  return 0;
}
