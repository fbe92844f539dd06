/*
 * Spawns one program with its standard input, output and error bound to files, polls until it ends
 * or the time limit passes, then reads the two output files back into the result. A failed start
 * returns at once with only the failure text set. A timeout still goes on to decode the status and
 * collect the output written so far.
 */
#include "tests/e2e/case_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/scratch.h"

namespace {

// Frees the spawn file actions however the run ends.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  // A copy would make two destructors destroy the same file actions.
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
  // The child applies these in order, so the directory change comes last: relative input and
  // output paths resolve against the caller's directory, not the child's.
  posix_spawn_file_actions_addopen(actions.get(), 0, run.standardInputPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(actions.get(), 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(actions.get(), run.workingDirectory.c_str());

  std::vector<std::string> argumentTexts;
  argumentTexts.push_back(run.program);
  argumentTexts.insert(argumentTexts.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char *> argv;
  // Pointers are taken only once the vector is complete, since growing it would move the strings.
  for (std::string &text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);

  std::vector<std::string> environmentTexts;
  for (const auto &[name, value] : run.environment) environmentTexts.push_back(name + "=" + value);
  std::vector<char *> envp;
  for (std::string &text : environmentTexts) envp.push_back(text.data());
  envp.push_back(nullptr);

  pid_t pid;
  // posix_spawn returns the error number itself, hence no errno here.
  int error = posix_spawn(&pid, run.program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
  if (error) {
    result.failure = "cannot start " + run.program + ": " + strerror(error);
    return result;
  }
  result.started = true;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int waitStatus = 0;
  for (;;) {
    // WNOHANG gives 0 while the child runs.
    pid_t ended = waitpid(pid, &waitStatus, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) {
      result.failure = std::string("waitpid: ") + strerror(errno);
      return result;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child, which would otherwise stay a zombie.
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
    result.status = WTERMSIG(waitStatus);
  }
  // Read only after the child is reaped, so its own writes are complete.
  result.standardOutput = readWholeFile(outputPath);
  result.standardError = readWholeFile(errorPath);
  return result;
}
