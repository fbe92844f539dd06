/*
 * Anchors an install path setting at the directory that holds the program. The directory is worked
 * out on the first call and cached; the joined path then replaces the setting and is checked for
 * being absolute.
 */
#include <cstdlib>

#include "core/log.h"
#include "core/path.h"
#include "core/program.h"
#include "core/strings.h"

namespace {

char currentDirectory[] = ".";

// Found on first use; freed (and so found again) by its exit action.
char *programDirectory = nullptr;

const char *getProgramDirectory() {
  if (!programDirectory) {
    char *directory = programPath ? getPathDirectory(programPath) : nullptr;
    if (directory) {
      programDirectory = directory;
      freeAtExit("program-directory", reinterpret_cast<void **>(&programDirectory));
    } else {
      logPrintf(LOG_WARNING, "cannot determine program directory");
      // This fallback is a static array, so no exit action that frees it may be registered.
      programDirectory = currentDirectory;
    }
    logPrintf(LOG_DEBUG, "program directory: %s", programDirectory);
  }
  return programDirectory;
}

}  // namespace

int anchorInstallPath(char **setting) {
  const char *problem = nullptr;

  char *joined = joinTwoPaths(getProgramDirectory(), *setting);
  if (!joined || !replaceStringSetting(setting, joined)) {
    problem = "cannot fix install path";
  } else if (!isAbsolutePath(*setting)) {
    // The setting has already been replaced here, so a result of 0 does not mean it kept its old
    // value.
    problem = "install path not absolute";
  }
  free(joined);

  if (!problem) return 1;
  logPrintf(LOG_WARNING, "%s: %s", problem, *setting ? *setting : "");
  return 0;
}
