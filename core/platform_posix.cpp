#include "core/platform.h"

#include <unistd.h>

void initializePlatform() {}

int sleepMicroseconds(int microseconds) {
  if (microseconds > 0) usleep(static_cast<useconds_t>(microseconds));
  return microseconds;
}
