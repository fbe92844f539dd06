#pragma once
// Signals on top of events: a watched signal's handler only raises that
// signal's event, so signal callbacks always run inside a wait pass.
#include <signal.h>

#include <cstdint>

#include "core/loop/request.h"

struct SignalNotice {
  int signal;
  void *data;
};
// Nonzero keeps the monitor.
using SignalCallback = int (*)(const SignalNotice *notice);

bool watchSignal(RequestHandle **handle, int signal, SignalCallback callback, void *data);
void cancelSignalMonitor(QueueElement *element);

using SignalHandler = void (*)(int signal);

bool setSignalHandler(int signal, SignalHandler handler, SignalHandler *previous);
bool ignoreSignal(int signal, SignalHandler *previous);
bool defaultSignal(int signal, SignalHandler *previous);
// Does nothing; a handler whose only effect is to interrupt a system call.
void emptySignalHandler(int signal);

bool setSignalMask(int how, const sigset_t *set, sigset_t *previous);
bool makeSignalSet(sigset_t *set, int signal);
bool setSignalBlocked(int signal, int blocked);
bool getSignalMask(sigset_t *mask);
int isSignalBlocked(int signal);

bool callWithSignalsBlocked(const sigset_t *set, void (*function)(void *data), void *data);
bool callWithSignalBlocked(int signal, void (*function)(void *data), void *data);
bool callWithAllSignalsBlocked(void (*function)(void *data), void *data);
bool callWithObtainedSignalsBlocked(void (*function)(void *data), void *data);
bool blockObtainedSignals();

struct PipeEvent;

struct SignalData {
  Queue *signals;
  sigset_t obtainedSignals;
};

enum {
  SIGNAL_WATCH_WAS_BLOCKED = 0x01,
};

struct SignalWatch {
  int signal;
  Queue *monitors;
  uint8_t flags;
  PipeEvent *event;
  struct sigaction previous;
};

enum {
  SIGNAL_MONITOR_ACTIVE = 0x01,
  SIGNAL_MONITOR_DELETE = 0x02,
};

struct SignalMonitor {
  SignalWatch *watch;
  SignalCallback callback;
  void *data;
  uint8_t flags;
};

// At exit: every remaining watch gets its signal's handler and mask back.
void destroySignalData(SignalData *signals);
