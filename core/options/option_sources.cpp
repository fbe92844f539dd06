// The option sources after the command line: boot parameters, option
// environment variables and the built-in defaults.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/options/option_processing.h"
#include "core/strings.h"

namespace {

// This platform has no boot parameters of its own; only the variable named
// after the application supplies them.
const char *getPlatformBootParameters() { return nullptr; }

std::string makeVariableName(const char *applicationName, const char *word) {
  std::string name = std::string(applicationName ? applicationName : "") + "_" + word;
  for (char &character : name) {
    if (character == '-') {
      character = '_';
    } else if (character >= 'a' && character <= 'z') {
      character = static_cast<char>(character - 'a' + 'A');
    }
  }
  return name;
}

// Owns a copy of a default while its adjuster may replace it.
struct AdjustedDefault {
  char *copy = nullptr;
  ~AdjustedDefault() { free(copy); }
};

}  // namespace

void processBootParameters(OptionProcessing *processing, const char *applicationName) {
  const char *text = getPlatformBootParameters();
  if (!text && applicationName) text = getenv(applicationName);
  if (!text) return;

  int count = 0;
  StringArray parameters = splitText(text, ',', &count);
  if (!parameters) return;

  for (unsigned index = 0; index < processing->optionCount; index += 1) {
    const OptionRow *row = &processing->optionTable[index];
    unsigned position = row->bootPosition;
    if (!position || static_cast<unsigned>(count) < position) continue;

    // '+' stands for ',' inside one parameter, since ',' separates them.
    std::string value = parameters[position - 1];
    if (value.empty()) continue;
    for (char &character : value) {
      if (character == '+') character = ',';
    }
    applyOptionValue(processing, row, value.c_str());
  }

  freeStringArray(parameters);
}

void processEnvironmentVariables(OptionProcessing *processing, const char *applicationName) {
  for (unsigned index = 0; index < processing->optionCount; index += 1) {
    const OptionRow *row = &processing->optionTable[index];
    if (!(row->flags & OPTION_ENVIRONMENT) || !row->word) continue;

    std::string name = makeVariableName(applicationName, row->word);
    const char *value = getenv(name.c_str());
    if (!value || !*value) continue;
    if (!applyOptionValue(processing, row, value)) break;
  }
}

void applyOptionDefaults(OptionProcessing *processing, bool configurable) {
  for (unsigned index = 0; index < processing->optionCount; index += 1) {
    const OptionRow *row = &processing->optionTable[index];
    if (static_cast<bool>(row->flags & OPTION_CONFIGURABLE) != configurable) continue;

    const char *value = row->defaultText;
    if (!value) value = row->argumentName ? "" : "off";

    AdjustedDefault adjusted;
    if (row->adjuster && *value) {
      adjusted.copy = strdup(value);
      if (!adjusted.copy) {
        logOutOfMemory();
      } else if (row->adjuster(&adjusted.copy)) {
        value = adjusted.copy;
      }
    }

    applyOptionValue(processing, row, value);
  }
}
