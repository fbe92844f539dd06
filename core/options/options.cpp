// The option engine's entry: runs the sources in order and applies their values.
#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "core/log.h"
#include "core/options/option_processing.h"
#include "core/parse.h"
#include "core/strings.h"

namespace {

void settle(OptionProcessing *processing, const OptionRow *row) { processing->settled[row->letter] = 1; }

bool applyFlagValue(OptionProcessing *processing, const OptionRow *row, const char *text) {
  int *flag = static_cast<int *>(row->setting);
  bool counter = row->flags & OPTION_ACCUMULATE;
  int count;

  if (strcasecmp(text, "on") == 0) {
    *flag = 1;
  } else if (strcasecmp(text, "off") == 0) {
    *flag = 0;
  } else if (counter && parseSignedInteger(&count, text) && count >= 0) {
    *flag = count;
  } else {
    logPrintf(LOG_ERR, "%s: %s", counter ? "invalid counter setting" : "invalid flag setting", text);
    processing->settingProblem = true;
    // Not settled: a bad value leaves the option to a later source.
    return true;
  }

  settle(processing, row);
  return true;
}

bool applyStringValue(OptionProcessing *processing, const OptionRow *row, const char *text) {
  char **setting = static_cast<char **>(row->setting);
  int applied =
      (row->flags & OPTION_ACCUMULATE) ? extendStringSetting(setting, text, 1) : replaceStringSetting(setting, text);
  if (!applied) return false;
  settle(processing, row);
  return true;
}

}  // namespace

int applyOptionValue(OptionProcessing *processing, const OptionRow *row, const char *text) {
  if (processing->settled[row->letter]) return 1;

  if (!row->setting) {
    settle(processing, row);
    return 1;
  }

  return row->argumentName ? applyStringValue(processing, row, text) : applyFlagValue(processing, row, text);
}

void clearOptionSettings(const OptionRow *table, unsigned count) {
  for (unsigned index = 0; index < count; index += 1) {
    const OptionRow *row = &table[index];
    if (!row->setting) continue;

    if (row->argumentName) {
      char **setting = static_cast<char **>(row->setting);
      free(*setting);
      *setting = nullptr;
    } else {
      *static_cast<int *>(row->setting) = 0;
    }
  }
}

void resetOptions(void *data) {
  const ProgramDescriptor *descriptor = static_cast<const ProgramDescriptor *>(data);
  clearOptionSettings(descriptor->optionTable, descriptor->optionCount);
}

ProgramStatus handleProgramOptions(const ProgramDescriptor *descriptor, int *argc, char ***argv) {
  OptionProcessing processing{};
  processing.optionTable = descriptor->optionTable;
  processing.optionCount = descriptor->optionCount;

  // Registered before startProgram so that it is among the last to run.
  addExitAction("options", resetOptions, const_cast<ProgramDescriptor *>(descriptor));
  startProgram(*argc, *argv);

  processCommandLine(&processing, argc, argv, descriptor->operandsSummary);

  if (descriptor->useBootParameters && *descriptor->useBootParameters) {
    processBootParameters(&processing, descriptor->applicationName);
  }

  if (descriptor->useEnvironment && *descriptor->useEnvironment) {
    processEnvironmentVariables(&processing, descriptor->applicationName);
  }

  applyOptionDefaults(&processing, false);

  if (descriptor->configurationFile && *descriptor->configurationFile) {
    processConfigurationFile(&processing, *descriptor->configurationFile, 0);
  }

  applyOptionDefaults(&processing, true);

  if (processing.helpShown) {
    // The summary is all this run puts out: one that never got written is a
    // failure, not a summary shown.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      logErrnoFailure("standard output");
      return PROGRAM_STATUS_FAILURE;
    }
    return PROGRAM_STATUS_HELP_SHOWN;
  }
  if (processing.syntaxError) return PROGRAM_STATUS_USAGE_ERROR;
  return PROGRAM_STATUS_SUCCESS;
}
