/*
 * Holds the installed platform operations, POSIX ones at first, and forwards each platform call to
 * them.
 */
#include "core/platform.h"

constinit InstalledRecord<PlatformOperations> installedPlatformOperations(posixPlatformOperations);

void initializePlatform() { installedPlatformOperations.get().initialize(); }

int sleepMicroseconds(int microseconds) { return installedPlatformOperations.get().sleepMicroseconds(microseconds); }
