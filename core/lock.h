#pragma once
// Lock and thread calls of a single-threaded program.

// Lock types for obtainLock.
enum {
  LOCK_READ = 0x01,
  LOCK_WRITE = 0x02,
};

// The lock kept in the variable, or null when there is none (never, in a
// single-threaded program; callers then either go on unlocked or give up).
void *getLock(void **lockVariable, const char *name);
bool obtainLock(void *lock, int lockType);
void releaseLock(void *lock);
// 1 when the thread was started; 0 with errno set otherwise (always ENOSYS).
int createThread(void *(*function)(void *), void *argument);
