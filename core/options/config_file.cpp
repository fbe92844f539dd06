// The configuration file: option values given as "word value" lines, read
// through the data-file engine and applied after the whole file was read.
#include "core/options/config_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/datafile/directives.h"
#include "core/datafile/private.h"
#include "core/log.h"
#include "core/owned.h"
#include "core/utf8.h"

static int compareDirectiveNames(const Character *left, size_t leftLength, const Character *right, size_t rightLength) {
  size_t count = std::min(leftLength, rightLength);
  for (size_t index = 0; index < count; index += 1) {
    Character a = foldCharacter(left[index]);
    Character b = foldCharacter(right[index]);
    if (a != b) return a < b ? -1 : 1;
  }
  return leftLength < rightLength ? -1 : leftLength > rightLength ? 1 : 0;
}

static const ConfigurationDirective *findConfigurationDirective(const ConfigurationFileState *state,
                                                                const Character *name, unsigned length) {
  auto position = std::lower_bound(
      state->directives.begin(), state->directives.end(), 0, [&](const ConfigurationDirective &directive, int) {
        return compareDirectiveNames(directive.name.data(), directive.name.size(), name, length) < 0;
      });
  if (position == state->directives.end()) return nullptr;
  if (compareDirectiveNames(position->name.data(), position->name.size(), name, length) != 0) return nullptr;
  return &*position;
}

static std::vector<Character> decodeWord(const char *word) {
  std::vector<Character> characters(strlen(word) + 1, 0);
  Character *output = characters.data();
  decodeUtf8Text(&word, &output, characters.size());
  characters.resize(static_cast<size_t>(std::find(characters.begin(), characters.end(), 0) - characters.begin()));
  return characters;
}

// Throws std::bad_alloc when memory runs out.
static void buildDirectiveList(ConfigurationFileState *state) {
  const OptionProcessing *processing = state->processing;
  for (unsigned index = 0; index < processing->optionCount; index += 1) {
    const OptionRow *row = &processing->optionTable[index];
    if ((row->flags & OPTION_CONFIGURABLE) && row->word) {
      state->directives.push_back({static_cast<int>(index), decodeWord(row->word)});
    }
  }
  std::stable_sort(state->directives.begin(), state->directives.end(),
                   [](const ConfigurationDirective &left, const ConfigurationDirective &right) {
                     return compareDirectiveNames(left.name.data(), left.name.size(), right.name.data(),
                                                  right.name.size()) < 0;
                   });
}

int storeConfigurationValue(ConfigurationFileState *state, const Character *name, unsigned length, const char *value) {
  const ConfigurationDirective *directive = findConfigurationDirective(state, name, length);
  if (!directive) {
    logPrintf(LOG_ERR, "%s: %s", "unknown configuration directive", utf8FromCharacters(name, length).c_str());
    state->processing->settingProblem = true;
    return 1;
  }

  const OptionRow *row = &state->processing->optionTable[directive->optionIndex];
  std::optional<std::string> &setting = state->settings[directive->optionIndex];
  bool accumulating = (row->flags & OPTION_ACCUMULATE) && row->argumentName;

  try {
    if (setting && accumulating) {
      setting->append(",").append(value);
      return 1;
    }
    if (setting) {
      logPrintf(LOG_ERR, "%s: %s", "configuration directive specified more than once",
                utf8FromCharacters(name, length).c_str());
      state->processing->settingProblem = true;
      setting.reset();
    }
    setting.emplace(value);
  } catch (const std::bad_alloc &) {
    logOutOfMemory();
    return 0;
  }
  return 1;
}

int handleDirectiveLine(DataFile *file, void *data) {
  auto *state = static_cast<ConfigurationFileState *>(data);
  CountedString directive, value;
  if (!takeStringOperand(file, &directive, 0, "configuration directive") ||
      !takeStringOperand(file, &value, 0, "configuration value")) {
    state->processing->settingProblem = true;
    return 1;
  }

  OwnedText utf8(makeUtf8FromCharacters(value.characters, value.length, nullptr));
  if (!utf8) return 0;
  return storeConfigurationValue(state, directive.characters, directive.length, utf8.get());
}

int testConfigurationDirectiveSet(DataFile *file, const OperandSpan *name, void *data) {
  auto *state = static_cast<const ConfigurationFileState *>(data);
  const ConfigurationDirective *directive = findConfigurationDirective(state, name->characters, name->length);
  return directive && state->settings[directive->optionIndex].has_value();
}

int handleIfSetDirective(DataFile *file, void *data) {
  return evaluateConditionOperand(file, testConfigurationDirectiveSet, 0, "configuration directive");
}

int handleIfNotSetDirective(DataFile *file, void *data) {
  return evaluateConditionOperand(file, testConfigurationDirectiveSet, 1, "configuration directive");
}

static DirectiveEntry configurationDirectiveEntries[] = {
    STANDARD_DATA_FILE_DIRECTIVES,
    {"ifset", handleIfSetDirective, DIRECTIVE_UNCONDITIONAL},
    {"ifnotset", handleIfNotSetDirective, DIRECTIVE_UNCONDITIONAL},
    {nullptr, handleDirectiveLine, 0},
};

static DirectiveTable configurationDirectiveTable = {
    configurationDirectiveEntries, sizeof(configurationDirectiveEntries) / sizeof(configurationDirectiveEntries[0]),
    nullptr, 0, nullptr};

static int handleConfigurationLine(DataFile *file, void *data) {
  return dispatchDirective(file, &configurationDirectiveTable, "configuration file directive", data);
}

void processConfigurationFile(OptionProcessing *processing, const char *path, int optional) {
  OwnedStream stream(openDataFileStream(path, "r", optional));
  if (!stream) {
    if (!optional || errno != ENOENT) processing->settingProblem = true;
    return;
  }

  ConfigurationFileState state;
  state.processing = processing;
  try {
    buildDirectiveList(&state);
    state.settings.resize(processing->optionCount);
  } catch (const std::bad_alloc &) {
    logOutOfMemory();
    return;
  }

  int read = readDataFileStream(nullptr, stream.get(), path, handleConfigurationLine, &state);

  for (unsigned index = 0; index < processing->optionCount; index += 1) {
    std::optional<std::string> &setting = state.settings[index];
    if (!setting) continue;
    applyOptionValue(processing, &processing->optionTable[index], setting->c_str());
    setting.reset();
  }

  if (!read) {
    logPrintf(LOG_ERR, "file '%s' processing error.", path);
    processing->settingProblem = true;
  }
}
