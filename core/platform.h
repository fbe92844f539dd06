#pragma once
// The platform layer: the few services whose system calls differ between the
// platforms. Portable code calls the functions below; they go through the
// installed record of operations, the POSIX one unless a test installs
// another (the DOS one, on the simulated PC).
#include "core/installed_record.h"

struct PlatformOperations {
  const char *name;
  void (*initialize)();
  // Returns the microseconds slept.
  int (*sleepMicroseconds)(int microseconds);
};

extern const PlatformOperations posixPlatformOperations;
// Built into the DOS targets only.
extern const PlatformOperations dosPlatformOperations;

extern InstalledRecord<PlatformOperations> installedPlatformOperations;
inline const PlatformOperations &getPlatformOperations() { return installedPlatformOperations.get(); }

// Installs another record for the life of the scope.
using PlatformOperationsScope = InstalledRecordScope<PlatformOperations, installedPlatformOperations>;

void initializePlatform();
int sleepMicroseconds(int microseconds);
