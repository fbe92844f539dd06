#include <unistd.h>

#include "core/platform.h"

namespace {

void initializePosix() {}

int sleepPosix(int microseconds) {
  if (microseconds > 0) usleep(static_cast<useconds_t>(microseconds));
  return microseconds;
}

}  // namespace

const PlatformOperations posixPlatformOperations = {
    .name = "posix",
    .initialize = initializePosix,
    .sleepMicroseconds = sleepPosix,
};
