#pragma once
// The option engine: command line (three syntaxes), boot parameters,
// environment variables, defaults, the configuration file, usage summaries.
#include <cstdio>

#include "core/program.h"

using OptionAdjuster = int (*)(char **value);
using OptionStringSource = int (*)(unsigned index, char *buffer, unsigned size);
using ChoiceList = const char *const *;

enum OptionFlag : unsigned char {
  OPTION_FULL_HELP_ONLY = 0x01,
  OPTION_ACCUMULATE = 0x02,
  OPTION_CONFIGURABLE = 0x04,
  OPTION_ENVIRONMENT = 0x08,
  OPTION_STRINGS_FUNCTION = 0x10,
};

union OptionStrings {
  ChoiceList choices;
  OptionStringSource source;
};

// A row names what it has; everything else is none (a flag without an
// argument, no default, no letter, no boot position).
struct OptionRow {
  const char *word = nullptr;
  const char *argumentName = nullptr;
  const char *description = nullptr;
  const char *defaultText = nullptr;
  OptionAdjuster adjuster = nullptr;
  unsigned char letter = 0;
  unsigned char bootPosition = 0;
  unsigned char flags = 0;
  // A flag option: int *; a string option: char ** owning its heap text.
  void *setting = nullptr;
  OptionStrings strings = {};
};

// The two rows that end every tool's option table.
inline constexpr OptionRow helpOptionRow = {
    .word = "help", .description = "Print a usage summary (commonly used options only), and then exit.", .letter = 'h'};
inline constexpr OptionRow fullHelpOptionRow = {
    .word = "full-help", .description = "Print a usage summary (all options), and then exit.", .letter = 'H'};

// The "tables-directory" row (-T) of the table tools: full help only, its
// default found from where the tool is installed.
constexpr OptionRow tablesDirectoryOptionRow(char **setting,
                                             const char *description = "Path to directory containing tables.",
                                             unsigned char flags = OPTION_FULL_HELP_ONLY) {
  return {.word = "tables-directory",
          .argumentName = "directory",
          .description = description,
          .defaultText = "../etc/vornix",
          .adjuster = anchorInstallPath,
          .letter = 'T',
          .flags = flags,
          .setting = setting};
}

struct ProgramDescriptor {
  const OptionRow *optionTable = nullptr;
  unsigned optionCount = 0;
  const int *useBootParameters = nullptr;
  const int *useEnvironment = nullptr;
  char **configurationFile = nullptr;
  const char *applicationName = nullptr;
  const char *operandsSummary = nullptr;
};

ProgramStatus handleProgramOptions(const ProgramDescriptor *descriptor, int *argc, char ***argv);

// Exit action "options": flag settings to 0, string settings freed and null.
void resetOptions(void *descriptor);

// The usage summary, as printed for -h (full false) and -H (full true).
void printUsage(const OptionRow *table, unsigned count, FILE *stream, unsigned lineWidth, const char *operandsSummary,
                bool full);
