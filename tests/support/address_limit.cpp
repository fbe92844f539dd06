/*
 * Forks a child, caps its address space at its present size plus the headroom and runs the body
 * there, leaving the caller's own limits alone.
 */
#include "tests/support/address_limit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int runUnderAddressLimit(std::size_t headroom, const std::function<int()> &body) {
  const pid_t child = fork();
  if (child == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDERR_FILENO);

    long pages = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1) _exit(3);
    std::fclose(statm);
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + headroom;
    const rlimit bound{limit, limit};
    if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(3);
    // _exit skips the exit handlers and the unflushed stdio buffers inherited from the parent.
    _exit(body());
  }

  int status = 0;
  waitpid(child, &status, 0);
  return status;
}
