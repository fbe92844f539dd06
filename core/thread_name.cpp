#include "core/thread_name.h"

// The program runs on one thread and never names it, so there is never a name.
size_t getThreadName(char *buffer, size_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}
