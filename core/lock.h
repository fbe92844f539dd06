#pragma once
// Lock and thread calls of a single-threaded program.

void *getLock(void **lockVariable, const char *name);
bool obtainLock(void *lock, int lockType);
void releaseLock(void *lock);
int createThread(void *(*function)(void *), void *argument);
