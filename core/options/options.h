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

struct OptionRow {
  const char *word;
  const char *argumentName;
  const char *description;
  const char *defaultText;
  OptionAdjuster adjuster;
  unsigned char letter;
  unsigned char bootPosition;
  unsigned char flags;
  // A flag option: int *; a string option: char ** owning its heap text.
  void *setting;
  OptionStrings strings;
};

// The two rows that end every tool's option table.
inline constexpr OptionRow helpOptionRow = {
    .word = "help",
    .argumentName = nullptr,
    .description = "Print a usage summary (commonly used options only), and then exit.",
    .defaultText = nullptr,
    .adjuster = nullptr,
    .letter = 'h',
    .bootPosition = 0,
    .flags = 0,
    .setting = nullptr,
    .strings = {}};
inline constexpr OptionRow fullHelpOptionRow = {
    .word = "full-help",
    .argumentName = nullptr,
    .description = "Print a usage summary (all options), and then exit.",
    .defaultText = nullptr,
    .adjuster = nullptr,
    .letter = 'H',
    .bootPosition = 0,
    .flags = 0,
    .setting = nullptr,
    .strings = {}};

struct ProgramDescriptor {
  const OptionRow *optionTable;
  unsigned optionCount;
  const int *useBootParameters;
  const int *useEnvironment;
  char **configurationFile;
  const char *applicationName;
  const char *operandsSummary;
};

ProgramStatus handleProgramOptions(const ProgramDescriptor *descriptor, int *argc, char ***argv);

// Exit action "options": flag settings to 0, string settings freed and null.
void resetOptions(void *descriptor);

// The usage summary, as printed for -h (full false) and -H (full true).
void printUsage(const OptionRow *table, unsigned count, FILE *stream, unsigned lineWidth,
                const char *operandsSummary, bool full);
