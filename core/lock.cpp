#include "core/lock.h"

#include <cerrno>

// The tools run one thread, so no lock is ever made and nothing can contend.

void *getLock(void **lockVariable, const char *name) {
  return lockVariable ? *lockVariable : nullptr;
}

bool obtainLock(void *lock, int lockType) {
  return true;
}

void releaseLock(void *lock) {}

int createThread(void *(*function)(void *), void *argument) {
  errno = ENOSYS;
  return 0;
}
