#pragma once
// Runs the staged vornix-ttb, as a user would.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

inline std::string stagedTool(const char *name) { return std::string(VORNIX_BINARY_DIR) + "/stage/bin/" + name; }

// The exit status; standard error goes to errors when given, else nowhere.
inline int runTtb(const std::vector<std::string> &arguments, const std::string &errors = "") {
  const std::string program = stagedTool("vornix-ttb");
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    const int error = errors.empty() ? null : open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(error, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = -1;
  if (child == -1 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::string nabccTable() { return std::string(VORNIX_SOURCE_DIR) + "/data/tables/Text/en-nabcc.ttb"; }
