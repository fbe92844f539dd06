#pragma once
// Runs one program in a fresh scratch tree and collects what it did: the one
// way tests start a staged tool or a test program, so that every run sees
// the same scratch HOME and XDG folders and the same small environment.
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch.h"

using EnvironmentList = std::vector<std::pair<std::string, std::string>>;

struct ProgramRun {
  std::string program;
  std::vector<std::string> arguments;
  EnvironmentList environment;  // the whole environment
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

// The program path and arguments, quoted, for failure messages.
std::string describeCommand(const ProgramRun &run);

// A staged tool, by name: build/<preset>/stage/bin/NAME.
std::string stagedTool(const std::string &name);

// The tree of one run: work/ (its working directory), home/, config/ and
// xdg/ (HOME, XDG_CONFIG_HOME, XDG_CONFIG_DIRS) and io/ (its standard
// streams), removed with everything in it.
class RunTree {
 public:
  RunTree();

  const ScratchDirectory &root() const { return root_; }
  // work/, with symbolic links resolved, as the program sees it.
  const std::string &work() const { return work_; }
  std::string file(const std::string &name) const { return work_ + "/" + name; }
  // Writes a file below work/, creating its parent folders.
  std::string write(const std::string &name, const std::string &content) const;

  // PATH, LC_ALL=C.UTF-8, HOME and the XDG variables into this tree and the
  // sanitizers' settings when set; each extra entry replaces the one of its
  // name or is added.
  EnvironmentList environment(const EnvironmentList &extra = {}) const;

  // A run of the program in work/ with environment(extra), standard input
  // from the file given (else /dev/null), output collected in io/.
  ProgramRun prepare(const std::string &program, const std::vector<std::string> &arguments,
                     const EnvironmentList &extra = {}, const std::string &standardInputPath = "") const;

 private:
  ScratchDirectory root_;
  std::string work_;
};

// Runs the program once in a fresh tree (see RunTree::prepare).
ProgramResult runInFreshTree(const std::string &program, const std::vector<std::string> &arguments,
                             const std::string &standardInputPath = "", int timeoutSeconds = 60);
