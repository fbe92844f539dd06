/*
 * Runs a program as a child process with its standard streams bound to files, and reads its output
 * back once it has ended or been killed at the time limit. RunTree supplies the folders and a
 * small, fixed environment, so the caller's home and configuration settings do not reach the
 * program. Its prepare() gathers these into a ProgramRun, which runProgram() carries out;
 * runInFreshTree() does both in one call.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

// Frees the spawn file actions however the run ends.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  // A copy would make two destructors destroy the same actions.
  SpawnActions(const SpawnActions &) = delete;
  SpawnActions &operator=(const SpawnActions &) = delete;
  posix_spawn_file_actions_t *get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

ProgramResult runProgram(const ProgramRun &run, int timeoutSeconds) {
  ProgramResult result;
  const std::string outputPath = run.outputDirectory + "/stdout";
  const std::string errorPath = run.outputDirectory + "/stderr";

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, run.standardInputPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(actions.get(), 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Actions run in the order added, so the files above are opened relative to the caller's
  // directory. The program is looked up after this one, so a relative program path starts from the
  // working directory.
  posix_spawn_file_actions_addchdir_np(actions.get(), run.workingDirectory.c_str());

  std::vector<std::string> argumentTexts;
  argumentTexts.push_back(run.program);
  argumentTexts.insert(argumentTexts.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char *> argv;
  // Pointers are taken only once the list of texts is complete, since a growing vector moves its
  // strings and would leave them dangling. The texts must also outlive the spawn call.
  for (std::string &text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);

  std::vector<std::string> environmentTexts;
  for (const auto &[name, value] : run.environment) environmentTexts.push_back(name + "=" + value);
  std::vector<char *> envp;
  for (std::string &text : environmentTexts) envp.push_back(text.data());
  // This list is the child's whole environment; nothing is inherited from the calling process.
  envp.push_back(nullptr);

  pid_t pid;
  int error = posix_spawn(&pid, run.program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
  // posix_spawn returns the error number instead of setting errno. A stream file that cannot be
  // opened ends up here too.
  if (error) {
    result.failure = "cannot start " + run.program + ": " + strerror(error);
    return result;
  }
  result.started = true;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int waitStatus = 0;
  for (;;) {
    // Does not block: it gives 0 while the child runs, which leads on to the deadline check and a
    // short sleep. An interrupted call is simply tried again in the next round.
    pid_t ended = waitpid(pid, &waitStatus, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) {
      result.failure = std::string("waitpid: ") + strerror(errno);
      return result;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Waits for the killed child so that it does not stay behind as a zombie, and fills
      // waitStatus for the decoding below. What the program wrote before it was killed is still
      // read.
      waitpid(pid, &waitStatus, 0);
      result.failure = "still running after " + std::to_string(timeoutSeconds) + " seconds: killed";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  if (WIFEXITED(waitStatus)) {
    result.exited = true;
    result.status = WEXITSTATUS(waitStatus);
  } else if (WIFSIGNALED(waitStatus)) {
    // Here status is a signal number and exited is not set, so the two must be read together: 9
    // with exited is an exit code, without it SIGKILL.
    result.status = WTERMSIG(waitStatus);
  }
  result.standardOutput = readWholeFile(outputPath);
  result.standardError = readWholeFile(errorPath);
  return result;
}

std::string describeCommand(const ProgramRun &run) {
  std::string text = run.program;
  for (const std::string &argument : run.arguments) text += " '" + argument + "'";
  return text;
}

std::string stagedTool(const std::string &name) { return std::string(VORNIX_BINARY_DIR) + "/stage/bin/" + name; }

RunTree::RunTree() {
  for (const char *folder : {"work", "home", "config", "xdg", "io"}) {
    std::filesystem::create_directories(root_.file(folder));
  }
  std::error_code error;
  // Needs the folder to exist already. Resolving symbolic links makes work_ match the path a
  // program gets when it asks for its current directory; on an error the unresolved path serves.
  const std::filesystem::path resolved = std::filesystem::canonical(root_.file("work"), error);
  work_ = error ? root_.file("work") : resolved.string();
}

std::string RunTree::write(const std::string &name, const std::string &content) const {
  return root_.write("work/" + name, content);
}

EnvironmentList RunTree::environment(const EnvironmentList &extra) const {
  const char *path = getenv("PATH");
  EnvironmentList environment = {
      {"PATH", path ? path : "/usr/bin:/bin"},
      {"LC_ALL", "C.UTF-8"},
      {"HOME", root_.file("home")},
      {"XDG_CONFIG_HOME", root_.file("config")},
      {"XDG_CONFIG_DIRS", root_.file("xdg")},
  };
  // The sanitizers' own settings, so that a sanitized tool reports as the build wants.
  for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char *value = getenv(name)) environment.emplace_back(name, value);
  }

  for (const auto &[name, value] : extra) {
    // An extra entry replaces a default of the same name, so each name occurs once, and of two
    // extras with one name the later wins.
    auto same = std::find_if(environment.begin(), environment.end(),
                             [&name = name](const auto &entry) { return entry.first == name; });
    if (same != environment.end()) {
      same->second = value;
    } else {
      environment.emplace_back(name, value);
    }
  }
  return environment;
}

ProgramRun RunTree::prepare(const std::string &program, const std::vector<std::string> &arguments,
                            const EnvironmentList &extra, const std::string &standardInputPath) const {
  ProgramRun run;
  run.program = program;
  run.arguments = arguments;
  run.environment = environment(extra);
  run.workingDirectory = work_;
  run.outputDirectory = root_.file("io");
  // With no input file the program sees end of file at once instead of reading the caller's
  // terminal.
  run.standardInputPath = standardInputPath.empty() ? "/dev/null" : standardInputPath;
  return run;
}

ProgramResult runInFreshTree(const std::string &program, const std::vector<std::string> &arguments,
                             const std::string &standardInputPath, int timeoutSeconds) {
  // Named, so that the tree lives until the run has ended and its output has been read.
  const RunTree tree;
  return runProgram(tree.prepare(program, arguments, {}, standardInputPath), timeoutSeconds);
}
