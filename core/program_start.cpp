/*
 * Finds the running program's path and name at startup. startProgram takes the platform's answer,
 * or else argv[0], then looks a bare name up on PATH and makes a relative path absolute. Each
 * improved path goes through adoptProgramPath, which frees the one before. programName points into
 * programPath, so both are cleared together by the exit action.
 */
#include <clocale>
#include <cstdlib>
#include <memory>

#include "core/directory.h"
#include "core/file_status.h"
#include "core/log.h"
#include "core/owned.h"
#include "core/path.h"
#include "core/platform.h"
#include "core/program.h"
#include "core/strings.h"

const char *programPath = nullptr;
const char *programName = nullptr;

namespace {

// The allocation programPath points into when it was made here.
char *ownedProgramPath = nullptr;

void forgetProgramPath(void *) {
  free(ownedProgramPath);
  ownedProgramPath = nullptr;
  programPath = nullptr;
  programName = nullptr;
}

// Each better path replaces the one before it; whichever is last is freed at exit.
void adoptProgramPath(char *path) {
  // Registered on the first adoption only, since later ones find an owned path already there.
  if (!ownedProgramPath) addExitAction("program-path", forgetProgramPath, nullptr);
  free(ownedProgramPath);
  ownedProgramPath = path;
  programPath = path;
}

OwnedText executableJoin(const char *directory, const char *name) {
  OwnedText candidate(joinTwoPaths(directory, name));
  if (candidate && isExecutableFile(candidate.get())) return candidate;
  return nullptr;
}

}  // namespace

char *findProgramOnPath(const char *name, const char *path) {
  if (path) {
    int count = 0;
    OwnedStringArray elements(splitText(path, ':', &count));
    for (int index = 0; elements && index < count; index += 1) {
      const char *element = elements.get()[index];
      if (OwnedText found = executableJoin(*element ? element : ".", name)) return found.release();
    }
  }
  return executableJoin(".", name).release();
}

char *absoluteProgramPath(const char *path) {
  OwnedText absolute(realpath(path, nullptr));
  if (!absolute) logErrnoFailure("realpath");

  if (!isAbsolutePath(absolute ? absolute.get() : path)) {
    if (OwnedText directory{getWorkingDirectory()}) {
      // The join is evaluated before reset frees the old text, so it may still read from it.
      absolute.reset(joinTwoPaths(directory.get(), absolute ? absolute.get() : path));
    }
  }
  return absolute.release();
}

void startProgram(int argc, char **argv) {
  atexit(runExitActions);
  initializePlatform();
  setlocale(LC_ALL, "");

  if (char *path = getPlatformProgramPath()) {
    adoptProgramPath(path);
  } else {
    programPath = (argc > 0 && argv && argv[0]) ? argv[0] : "";
  }

  // A platform path that already has a directory part skips this search. A hit such as ./vornix is
  // still relative and goes on to the next step.
  if (*programPath && !hasDirectoryPart(programPath)) {
    if (char *found = findProgramOnPath(programPath, getenv("PATH"))) adoptProgramPath(found);
  }

  if (hasDirectoryPart(programPath) && !isAbsolutePath(programPath)) {
    if (char *absolute = absoluteProgramPath(programPath)) adoptProgramPath(absolute);
  }

  // Taken last, because each adoption above may free the text this points into.
  programName = fileNameOfPath(programPath);
  pushLogPrefix(programName);
}
