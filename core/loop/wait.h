#pragma once
// The waits: every caller that must wait runs the event loop while it waits.
// Each pass does at most one thing: fire a due alarm, else (outermost pass
// only) run a queued task, else serve one ready descriptor operation or sleep.

// Nonzero ends the wait.
using WaitTest = int (*)(void *data);

// 1 when the test held, 0 when the time-out in milliseconds passed first.
int waitUntil(int timeout, WaitTest test, void *data);
// Always waits the whole time; returns 0.
int waitMilliseconds(int milliseconds);
// Waits until the test holds; returns 1.
int waitUntilTrue(WaitTest test, void *data);

struct AsyncThreadData;

struct WaitData {
  AsyncThreadData *owner;
  unsigned level;
};

struct WaitParameters {
  AsyncThreadData *threadData;
  int timeout;
};

struct WaitOperation {
  int (*perform)(WaitParameters *parameters);
  const char *label;
};

// One pass; only waitUntil runs it.
void waitOnce(int timeout);
void destroyWaitData(WaitData *wait);
