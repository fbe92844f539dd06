// vornix-ktb's options.
#include "programs/key_table_tool_options.h"

// Holds the settings of the key table tool and the table of options that fill them. Each row names
// an option and points to its field in this one global object, which is zero at the start of the
// program.
KeyTableToolOptions keyTableToolOptions;

namespace {

// Rows for switches point to int fields and rows with an argument to char pointers; a new row
// needs a field of the matching kind in the header.
const OptionRow optionTable[] = {
    {.word = "keys",
     .description = "List key names.",
     .letter = 'k',
     .flags = OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &keyTableToolOptions.listKeyNames},
    {.word = "list",
     .description = "List key table in help screen format.",
     .letter = 'l',
     .flags = OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &keyTableToolOptions.listHelpScreen},
    {.word = "reStructuredText",
     .description = "List key table in reStructuredText format.",
     .letter = 'r',
     .flags = OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &keyTableToolOptions.listRestructuredText},
    {.word = "drivers-directory",
     .argumentName = "directory",
     .description = "Path to directory for loading drivers.",
     .defaultText = "../lib/vornix",
     .adjuster = anchorInstallPath,
     .letter = 'D',
     .flags = OPTION_FULL_HELP_ONLY | OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &keyTableToolOptions.driversDirectory},
    tablesDirectoryOptionRow(&keyTableToolOptions.tablesDirectory),
    helpOptionRow,
    fullHelpOptionRow,
};

}  // namespace

// The count is taken from the array, so added rows are included. The header's extern declaration
// gives this const object external linkage.
const ProgramDescriptor keyTableToolDescriptor = {
    .optionTable = optionTable,
    .optionCount = sizeof(optionTable) / sizeof(optionTable[0]),
    .applicationName = "vornix-ktb",
    .operandsSummary = "key-table",
};
