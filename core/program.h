#pragma once
// Program start, identity, exit actions, the PID file and process services.

using ExitHandler = void (*)(void *data);

enum ProgramStatus {
  PROGRAM_STATUS_SUCCESS = 0,
  PROGRAM_STATUS_HELP_SHOWN = 1,
  PROGRAM_STATUS_USAGE_ERROR = 2,
  PROGRAM_STATUS_SETUP_ERROR = 3,
  PROGRAM_STATUS_FAILURE = 4,
};

extern const char *programPath;
extern const char *programName;

void startProgram(int argc, char **argv);
void addExitAction(const char *name, ExitHandler handler, void *data);
void freeAtExit(const char *name, void **variable);
void freePointerVariable(void **variable);

// Runs and frees every registered exit action, newest first. Installed with
// atexit by startProgram; tests may call it to run the list early.
void runExitActions();

int anchorInstallPath(char **setting);
int writePidFile(const char *path, int processIdentifier);
int cancelProgramInstance(const char *path);

// Process and service operations of the platform.
char *getPlatformProgramPath();
int getProcessIdentifier();
bool testProcessIdentifier(int pid);
int cancelProcess(int pid);
int registerAsService();
int unregisterAsService();

// The PATH lookup step of startProgram, reachable on its own: the first
// executable join of a PATH element (an empty one standing for ".") and the
// name, else "." and the name; null when none is executable. Allocated.
char *findProgramOnPath(const char *name, const char *path);

// The working-directory step of startProgram, reachable on its own: a path
// with a directory part made absolute (realpath, else the working directory
// joined in front). Allocated; null when it could not be improved.
char *absoluteProgramPath(const char *path);
