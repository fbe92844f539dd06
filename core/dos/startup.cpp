/*
 * Supplies start-up hooks that do nothing, with wildcard expansion reporting 0.
 */
#include "core/dos/startup.h"

namespace dos {

void initializePlatform() {}

void loadEnvironmentFile(const char *programPath) {}

int expandArgumentWildcards(const char *argument) { return 0; }

}  // namespace dos
