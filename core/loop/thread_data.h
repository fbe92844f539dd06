#pragma once
// Per-thread data of the event loop. The program runs one thread, so each
// holder keeps a single instance, made on first use and destroyed at exit.

struct ThreadSpecificDataKey {
  void *(*create)();
  void (*destroy)(void *data);
  void *data;
};

void *getThreadSpecificData(ThreadSpecificDataKey *key);

struct WaitData;
struct AlarmData;
struct TaskData;
struct IoData;
struct SignalData;

struct AsyncThreadData {
  WaitData *wait;
  AlarmData *alarms;
  TaskData *tasks;
  IoData *io;
  SignalData *signals;
};

AsyncThreadData *getAsyncThreadData();
// The current thread data when it exists; never makes it.
AsyncThreadData *peekAsyncThreadData();
AsyncThreadData *createAsyncThreadData();
void destroyAsyncThreadData(AsyncThreadData *thread);

// A thread starts with no setup of its own here.
void initializeThread();
