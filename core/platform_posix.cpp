#include "core/clock.h"
#include "core/platform.h"

namespace {

void initializePosix() {}

// Through the one clock, so that a test's manual clock governs this sleep too.
int sleepPosix(int microseconds) { return getClock().sleepMicroseconds(microseconds); }

}  // namespace

const PlatformOperations posixPlatformOperations = {
    .name = "posix",
    .initialize = initializePosix,
    .sleepMicroseconds = sleepPosix,
};
