#pragma once
// The configuration file: one directive per configurable option, besides
// the standard condition, variable and include directives and ifset/ifnotset.
#include <optional>
#include <string>
#include <vector>

#include "core/datafile/datafile.h"
#include "core/options/option_processing.h"

struct ConfigurationDirective {
  int optionIndex;
  std::vector<Character> name;
};

// What one configuration file has set so far, with the directives sorted by
// name without regard to case.
struct ConfigurationFileState {
  OptionProcessing *processing;
  std::vector<std::optional<std::string>> settings;
  std::vector<ConfigurationDirective> directives;
};

int handleDirectiveLine(DataFile *file, void *data);
int handleIfSetDirective(DataFile *file, void *data);
int handleIfNotSetDirective(DataFile *file, void *data);
int testConfigurationDirectiveSet(DataFile *file, const OperandSpan *name, void *data);
int storeConfigurationValue(ConfigurationFileState *state, const Character *name, unsigned length, const char *value);
