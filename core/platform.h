#pragma once
// The platform layer: the few services whose system calls differ between the
// platforms. Portable code calls the functions below; they go through the
// installed record of operations, the POSIX one unless a test installs
// another (the DOS one, on the simulated PC).

struct PlatformOperations {
  const char *name;
  void (*initialize)();
  // Returns the microseconds slept.
  int (*sleepMicroseconds)(int microseconds);
};

extern const PlatformOperations posixPlatformOperations;
// Built into the DOS targets only.
extern const PlatformOperations dosPlatformOperations;

const PlatformOperations &getPlatformOperations();

// Installs another platform's operations for the life of the scope.
class PlatformOperationsScope {
 public:
  explicit PlatformOperationsScope(const PlatformOperations &operations);
  ~PlatformOperationsScope();
  PlatformOperationsScope(const PlatformOperationsScope &) = delete;
  PlatformOperationsScope &operator=(const PlatformOperationsScope &) = delete;

 private:
  const PlatformOperations *previous;
};

void initializePlatform();
int sleepMicroseconds(int microseconds);
