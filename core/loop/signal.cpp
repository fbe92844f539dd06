/*
 * Turns asynchronous signals into callbacks made from the wait loop, and wraps the calls that
 * change signal masks and handlers. Each watched signal has one SignalWatch in the thread's signal
 * queue, holding a queue of monitors and a pipe event. The first monitor installs
 * handleWatchedSignal; that handler only writes to the event's pipe, and signalEventDelivered
 * later calls the newest monitor. When the last monitor goes, the earlier action and mask come
 * back and the watch is dropped. Since the handler reads the signal queue, that queue is changed
 * with signals blocked, or at exit once the thread data is unhooked.
 */
#include "core/loop/signal.h"

#include <unistd.h>

#include <cerrno>
#include <new>

#include "core/log.h"
#include "core/loop/event.h"
#include "core/loop/thread_data.h"

namespace {

constexpr int asyncCategory = LOG_CATEGORY(ASYNC_EVENTS);

void *addressOf(SignalCallback callback) { return reinterpret_cast<void *>(callback); }

bool installAction(int signal, SignalHandler handler, struct sigaction *previous) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // SA_RESTART is not set, so a blocking system call interrupted by the signal can fail with EINTR
  // instead of resuming.
  action.sa_flags = 0;
  if (sigaction(signal, &action, previous) == -1) {
    logErrnoFailure("sigaction");
    return false;
  }
  return true;
}

bool restoreAction(int signal, const struct sigaction *previous) {
  if (sigaction(signal, previous, nullptr) == -1) {
    logErrnoFailure("sigaction");
    return false;
  }
  return true;
}

bool changeHandler(int signal, SignalHandler handler, SignalHandler *previous) {
  struct sigaction old;
  if (!installAction(signal, handler, &old)) return false;
  if (previous) *previous = old.sa_handler;
  return true;
}

// Runs asynchronously: it reads the signal queue, writes to a pipe and keeps
// errno; it never logs, allocates, locks or makes the thread data. The pipe's
// write end does not block, so a full pipe drops this raise.
void handleWatchedSignal(int signal) {
  int error = errno;
  AsyncThreadData *thread = peekAsyncThreadData();
  Queue *watches = thread && thread->signals ? thread->signals->signals : nullptr;
  QueueElement *head = watches ? watches->head : nullptr;
  if (head) {
    QueueElement *element = head;
    do {
      auto *watch = static_cast<SignalWatch *>(element->item);
      if (watch->signal == signal) {
        // The written word is a null pointer, as the watch already tells which signal it was; only
        // the arrival of a pointer-sized record matters.
        void *nothing = nullptr;
        if (watch->event) {
          ssize_t ignored = write(watch->event->writeFd, &nothing, sizeof(nothing));
          (void)ignored;
        }
        break;
      }
      element = element->next;
    } while (element != head);
  }
  errno = error;
}

// Frees the monitors and the watch but leaves the event alone, so an active watch must be
// deactivated and its event ended first.
void releaseSignalWatch(void *item, void *) {
  auto *watch = static_cast<SignalWatch *>(item);
  if (watch->monitors) destroyQueue(watch->monitors);
  delete watch;
}

void releaseSignalMonitor(void *item, void *) { delete static_cast<SignalMonitor *>(item); }

const RequestQueueHooks signalQueueHooks = {cancelSignalMonitor};

SignalData *getSignalData() {
  AsyncThreadData *thread = getAsyncThreadData();
  if (!thread) return nullptr;
  if (!thread->signals) {
    auto *signals = new (std::nothrow) SignalData{};
    if (!signals) {
      logOutOfMemory();
      return nullptr;
    }
    sigemptyset(&signals->obtainedSignals);
    thread->signals = signals;
  }
  SignalData *signals = thread->signals;
  if (!signals->signals) signals->signals = createQueue(releaseSignalWatch, nullptr);
  return signals->signals ? signals : nullptr;
}

int isWatchOf(const void *item, void *data) {
  return static_cast<const SignalWatch *>(item)->signal == *static_cast<const int *>(data);
}

struct QueueChange {
  Queue *queue;
  SignalWatch *watch;
  bool added;
};

// Changes of the signal queue are made with every signal blocked, so the
// handler never sees a half-linked queue.
void appendWatch(void *data) {
  auto *change = static_cast<QueueChange *>(data);
  change->added = addQueueItem(change->queue, change->watch) != nullptr;
}

void removeWatch(void *data) {
  auto *change = static_cast<QueueChange *>(data);
  QueueElement *element = findElementWithItem(change->queue, change->watch);
  if (element) removeQueueElement(element);
}

void signalEventDelivered(const EventNotice *notice);

// The event must exist before the handler, which writes to its pipe, and the handler must be in
// place before the signal is unblocked, or a pending signal would get the earlier action. A
// failure undoes the finished steps in reverse and leaves the event null.
bool activateSignal(SignalWatch *watch) {
  if (!(watch->event = createEvent(signalEventDelivered, watch))) return false;
  if (installAction(watch->signal, handleWatchedSignal, &watch->previous)) {
    if (!(watch->flags & SIGNAL_WATCH_WAS_BLOCKED) || setSignalBlocked(watch->signal, 0)) return true;
    restoreAction(watch->signal, &watch->previous);
  }
  destroyEvent(watch->event);
  watch->event = nullptr;
  return false;
}

// The mask goes back before the action: a signal that was blocked beforehand is blocked again
// while the watching handler is still installed, so none can reach the earlier action in between.
void deactivateSignal(SignalWatch *watch) {
  setSignalBlocked(watch->signal, (watch->flags & SIGNAL_WATCH_WAS_BLOCKED) != 0);
  restoreAction(watch->signal, &watch->previous);
}

void dropWatch(SignalWatch *watch) {
  SignalData *signals = peekAsyncThreadData() ? peekAsyncThreadData()->signals : nullptr;
  if (!signals || !signals->signals) return;
  QueueChange change = {signals->signals, watch, false};
  callWithAllSignalsBlocked(removeWatch, &change);
}

void removeSignalMonitor(QueueElement *element) {
  auto *monitor = static_cast<SignalMonitor *>(queueElementItem(element));
  SignalWatch *watch = monitor->watch;
  logNamedAddress(asyncCategory, addressOf(monitor->callback), "signal monitor removed: %d", watch->signal);
  removeQueueElement(element);

  if (queueLength(watch->monitors) == 0) {
    logPrintf(asyncCategory, "deactivating signal monitoring: %d", watch->signal);
    // The handler is taken off before the event is destroyed, so it cannot write to a pipe that is
    // gone. With two monitors, removing one leaves a length of 1 and skips all this.
    deactivateSignal(watch);
    destroyEvent(watch->event);
    watch->event = nullptr;
    dropWatch(watch);
  }
}

// The newest monitor of the signal is called; older ones are shadowed until
// it ends.
void signalEventDelivered(const EventNotice *notice) {
  auto *watch = static_cast<SignalWatch *>(notice->eventData);
  QueueElement *element = getQueueTail(watch->monitors);
  if (!element) return;
  auto *monitor = static_cast<SignalMonitor *>(queueElementItem(element));
  int signal = watch->signal;

  logNamedAddress(asyncCategory, addressOf(monitor->callback), "signal %d starting", signal);
  // While this flag is set, cancelSignalMonitor only marks the monitor for deletion, so a callback
  // may cancel its own request and the element stays valid until the check at the end.
  monitor->flags |= SIGNAL_MONITOR_ACTIVE;
  SignalNotice delivered = {signal, monitor->data};
  // A missing callback counts as returning zero. If monitors A and then B watch one signal, B is
  // called; when B returns zero it is removed, and the next raise reaches A.
  if (!monitor->callback || !monitor->callback(&delivered)) monitor->flags |= SIGNAL_MONITOR_DELETE;
  monitor->flags &= ~SIGNAL_MONITOR_ACTIVE;
  logNamedAddress(asyncCategory, addressOf(monitor->callback), "signal %d finished", signal);

  if (monitor->flags & SIGNAL_MONITOR_DELETE) removeSignalMonitor(element);
}

struct MonitorParameters {
  int signal;
  SignalCallback callback;
  void *data;
};

// Finds or makes the watch for the signal, appends a monitor, and activates the watch if that
// monitor is its first. Null means no monitor was added, and a watch made in this call is dropped
// again.
QueueElement *makeSignalMonitor(void *parameters) {
  auto *request = static_cast<MonitorParameters *>(parameters);
  SignalData *signals = getSignalData();
  if (!signals) return nullptr;

  auto *watch = static_cast<SignalWatch *>(findQueueItem(signals->signals, isWatchOf, &request->signal));
  bool madeWatch = false;
  if (!watch) {
    watch = new (std::nothrow) SignalWatch{request->signal, nullptr, 0, nullptr, {}};
    if (!watch) {
      logOutOfMemory();
      return nullptr;
    }
    if (!(watch->monitors = createQueue(releaseSignalMonitor, nullptr))) {
      delete watch;
      return nullptr;
    }
    // Lets cancelHandle end a monitor through cancelSignalMonitor rather than by plain removal,
    // which would leave the handler installed after the last monitor.
    replaceQueueData(watch->monitors, const_cast<RequestQueueHooks *>(&signalQueueHooks));
    // The added field starts false, so a failure to block the signals, which keeps appendWatch
    // from running, also counts as not added.
    QueueChange change = {signals->signals, watch, false};
    callWithAllSignalsBlocked(appendWatch, &change);
    if (!change.added) {
      releaseSignalWatch(watch, nullptr);
      return nullptr;
    }
    madeWatch = true;
  }

  auto *monitor = new (std::nothrow) SignalMonitor{watch, request->callback, request->data, 0};
  QueueElement *element = monitor ? addQueueItem(watch->monitors, monitor) : nullptr;
  if (!element) {
    if (!monitor) logOutOfMemory();
    delete monitor;
  } else if (queueLength(watch->monitors) == 1) {
    logPrintf(asyncCategory, "activating signal monitoring: %d", watch->signal);
    // Recorded before activation, because activateSignal unblocks the signal only when this flag
    // is set, and deactivateSignal uses it to restore the mask.
    if (isSignalBlocked(watch->signal)) watch->flags |= SIGNAL_WATCH_WAS_BLOCKED;
    if (!activateSignal(watch)) {
      removeQueueElement(element);
      element = nullptr;
    }
  }

  if (!element) {
    if (madeWatch) dropWatch(watch);
    return nullptr;
  }
  logNamedAddress(asyncCategory, addressOf(request->callback), "signal monitor added: %d", request->signal);
  return element;
}

}  // namespace

bool watchSignal(RequestHandle **handle, int signal, SignalCallback callback, void *data) {
  MonitorParameters parameters = {signal, callback, data};
  return createRequest(handle, makeSignalMonitor, &parameters);
}

void cancelSignalMonitor(QueueElement *element) {
  auto *monitor = static_cast<SignalMonitor *>(queueElementItem(element));
  if (monitor->flags & SIGNAL_MONITOR_ACTIVE) {
    monitor->flags |= SIGNAL_MONITOR_DELETE;
  } else {
    removeSignalMonitor(element);
  }
}

bool setSignalHandler(int signal, SignalHandler handler, SignalHandler *previous) {
  return changeHandler(signal, handler, previous);
}

bool ignoreSignal(int signal, SignalHandler *previous) { return changeHandler(signal, SIG_IGN, previous); }

bool defaultSignal(int signal, SignalHandler *previous) { return changeHandler(signal, SIG_DFL, previous); }

void emptySignalHandler(int) {}

bool setSignalMask(int how, const sigset_t *set, sigset_t *previous) {
  if (sigprocmask(how, set, previous) == -1) {
    logErrnoFailure("sigprocmask");
    return false;
  }
  return true;
}

bool makeSignalSet(sigset_t *set, int signal) {
  if (sigemptyset(set) == -1) {
    logErrnoFailure("sigemptyset");
    return false;
  }
  if (sigaddset(set, signal) == -1) {
    logErrnoFailure("sigaddset");
    return false;
  }
  return true;
}

bool setSignalBlocked(int signal, int blocked) {
  sigset_t set;
  if (!makeSignalSet(&set, signal)) return false;
  return setSignalMask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// With a null set, sigprocmask changes nothing and only reports the current mask, whatever the
// first argument.
bool getSignalMask(sigset_t *mask) { return setSignalMask(SIG_SETMASK, nullptr, mask); }

int isSignalBlocked(int signal) {
  sigset_t mask;
  if (!getSignalMask(&mask)) return 0;
  int result = sigismember(&mask, signal);
  if (result == -1) {
    logErrnoFailure("sigismember");
    return 0;
  }
  return result;
}

// Puts back the whole earlier mask instead of unblocking the set, so calls nest: a signal blocked
// beforehand stays blocked afterwards. False means the function was not run; a failed restore is
// logged but still gives true.
bool callWithSignalsBlocked(const sigset_t *set, void (*function)(void *data), void *data) {
  sigset_t previous;
  if (!setSignalMask(SIG_BLOCK, set, &previous)) return false;
  function(data);
  setSignalMask(SIG_SETMASK, &previous, nullptr);
  return true;
}

bool callWithSignalBlocked(int signal, void (*function)(void *data), void *data) {
  sigset_t set;
  if (!makeSignalSet(&set, signal)) return false;
  return callWithSignalsBlocked(&set, function, data);
}

bool callWithAllSignalsBlocked(void (*function)(void *data), void *data) {
  sigset_t set;
  if (sigfillset(&set) == -1) {
    logErrnoFailure("sigfillset");
    return false;
  }
  return callWithSignalsBlocked(&set, function, data);
}

bool callWithObtainedSignalsBlocked(void (*function)(void *data), void *data) {
  // Makes the signal data on first use. Its set starts empty, and with an empty set the function
  // runs without anything more being blocked.
  SignalData *signals = getSignalData();
  if (!signals) return false;
  return callWithSignalsBlocked(&signals->obtainedSignals, function, data);
}

bool blockObtainedSignals() {
  SignalData *signals = getSignalData();
  if (!signals) return false;
  return setSignalMask(SIG_BLOCK, &signals->obtainedSignals, nullptr);
}

void destroySignalData(SignalData *signals) {
  if (signals->signals) {
    // The thread data is already unhooked, so the handler finds nothing from
    // here on; the handler and mask go back before the pipe closes.
    while (QueueElement *element = getQueueHead(signals->signals)) {
      auto *watch = static_cast<SignalWatch *>(queueElementItem(element));
      if (watch->event) {
        deactivateSignal(watch);
        discardEvent(watch->event);
        watch->event = nullptr;
      }
      // Removed directly rather than through dropWatch, which would find no thread data by now and
      // return without removing anything.
      removeQueueElement(element);
    }
    destroyQueue(signals->signals);
  }
  delete signals;
}
