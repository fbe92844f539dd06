// address_space_limit MEGABYTES PROGRAM [ARGUMENT ...]: runs the program
// with its address space bounded, so that a case sees a tool that would
// take memory without bound fail instead of taking the machine's. Under
// AddressSanitizer, whose shadow memory alone exceeds any such bound, the
// sanitizer's own resident-size limit stands in for it.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char *argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: address_space_limit MEGABYTES PROGRAM [ARGUMENT ...]\n");
    return 125;
  }
  const unsigned long megabytes = std::strtoul(argv[1], nullptr, 10);

#if defined(__SANITIZE_ADDRESS__)
  std::string options = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  if (!options.empty()) options += ':';
  options += "hard_rss_limit_mb=" + std::to_string(megabytes * 2);
  setenv("ASAN_OPTIONS", options.c_str(), 1);
#else
  const rlim_t bytes = static_cast<rlim_t>(megabytes) << 20;
  const rlimit bound{bytes, bytes};
  if (setrlimit(RLIMIT_AS, &bound) != 0) {
    std::perror("setrlimit");
    return 125;
  }
#endif

  execv(argv[2], argv + 2);
  std::fprintf(stderr, "cannot run %s: %s\n", argv[2], std::strerror(errno));
  return 125;
}
