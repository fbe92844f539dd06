// Placeholder until the data-file engine reads configuration files.
#include "core/log.h"
#include "core/option_processing.h"

void processConfigurationFile(OptionProcessing *processing, const char *path, int optional) {
  logPrintf(LOG_ERR, "file '%s' processing error.", path);
  processing->settingProblem = true;
}
