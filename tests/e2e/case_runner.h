#pragma once
// Runs one program in a fresh scratch tree and collects what it did.
#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> environment;  // the whole environment
  std::string workingDirectory;
  std::string standardInputPath;  // a file, or /dev/null
  std::string outputDirectory;    // where stdout and stderr are collected
};

struct ProgramResult {
  bool started = false;
  std::string failure;  // why it could not be started or waited for
  bool exited = false;  // false: ended by a signal (or killed after the time limit)
  int status = 0;       // the exit code, or the signal number
  std::string standardOutput;
  std::string standardError;
};

// Starts the program with posix_spawn (no shell) and waits for it, killing
// it after timeoutSeconds.
ProgramResult runProgram(const ProgramRun &run, int timeoutSeconds);
