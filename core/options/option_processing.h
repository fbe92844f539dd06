#pragma once
// The state of one run of the option engine, shared by the command line, the
// other option sources and the configuration file.
#include "core/options/options.h"

struct OptionProcessing {
  const OptionRow *optionTable;
  unsigned optionCount;
  // One byte per letter: the option has its value and no later source may change it.
  unsigned char settled[0x100];
  bool helpShown;
  bool settingProblem;
  bool syntaxError;
};

// Applies a value from any source to a row; settled letters are left alone.
// 0 only when memory ran out.
int applyOptionValue(OptionProcessing *processing, const OptionRow *row, const char *text);

// Reads a configuration file and applies what it sets (see handleProgramOptions).
void processConfigurationFile(OptionProcessing *processing, const char *path, int optional);

// The sources, in the order handleProgramOptions consults them. Each settles
// only letters that no earlier source settled (the command line excepted: it
// comes first and may give a letter several times).
void processCommandLine(OptionProcessing *processing, int *argc, char ***argv, const char *operandsSummary);
void processBootParameters(OptionProcessing *processing, const char *applicationName);
void processEnvironmentVariables(OptionProcessing *processing, const char *applicationName);
void applyOptionDefaults(OptionProcessing *processing, bool configurable);

// Flag settings to 0, string settings freed and null.
void clearOptionSettings(const OptionRow *table, unsigned count);
