// Locks, threads and thread names for tools that run one thread: no lock is
// ever made, nothing can contend and no thread is ever named.
#include <cerrno>

#include "core/lock.h"
#include "core/thread_name.h"

void *getLock(void **lockVariable, const char *name) { return lockVariable ? *lockVariable : nullptr; }

bool obtainLock(void *lock, int lockType) { return true; }

void releaseLock(void *lock) {}

int createThread(void *(*function)(void *), void *argument) {
  errno = ENOSYS;
  return 0;
}

size_t getThreadName(char *buffer, size_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}
