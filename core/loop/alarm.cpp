/*
 * Keeps a thread's alarms in a queue ordered by due time and runs at most one per call of
 * runDueAlarm. New alarms are built by makeAlarm through createRequest; later changes find the
 * entry through its handle. While a callback runs its entry is marked active, so a cancellation is
 * only noted then and carried out after the callback returns.
 */
#include "core/loop/alarm.h"

#include <new>

#include "core/log.h"
#include "core/loop/thread_data.h"

namespace {

constexpr int asyncCategory = LOG_CATEGORY(ASYNC_EVENTS);

void *addressOf(AlarmCallback callback) { return reinterpret_cast<void *>(callback); }

void releaseTimerEntry(void *item, void *) { delete static_cast<TimerEntry *>(item); }

// A new alarm goes before an existing one only when it is strictly earlier, so
// alarms with equal due times keep the order they were added or moved in.
int orderTimerEntries(const void *newItem, const void *existingItem, void *) {
  return compareTimeStamps(&static_cast<const TimerEntry *>(newItem)->time,
                           &static_cast<const TimerEntry *>(existingItem)->time) < 0;
}

const RequestQueueHooks alarmQueueHooks = {cancelAlarm};

// Without create nothing is allocated, and null means that there are no alarms yet. If only the
// queue cannot be made, the AlarmData stays with a null queue and the next creating call tries
// again.
Queue *getAlarmQueue(bool create) {
  AsyncThreadData *thread = create ? getAsyncThreadData() : peekAsyncThreadData();
  if (!thread) return nullptr;

  if (!thread->alarms) {
    if (!create) return nullptr;
    auto *alarms = new (std::nothrow) AlarmData{};
    if (!alarms) {
      logOutOfMemory();
      return nullptr;
    }
    thread->alarms = alarms;
  }

  AlarmData *alarms = thread->alarms;
  if (!alarms->alarms && create) {
    if ((alarms->alarms = createQueue(releaseTimerEntry, orderTimerEntries))) {
      // The cast only satisfies the parameter type; the hooks are constant and must not be written
      // through this pointer.
      replaceQueueData(alarms->alarms, const_cast<RequestQueueHooks *>(&alarmQueueHooks));
    }
  }
  return alarms->alarms;
}

struct AlarmParameters {
  const TimeStamp *time;
  AlarmCallback callback;
  void *data;
};

QueueElement *makeAlarm(void *parameters) {
  auto *alarm = static_cast<AlarmParameters *>(parameters);
  Queue *queue = getAlarmQueue(true);
  if (!queue) return nullptr;

  // The time is copied because the parameters point to storage that lasts only for the adding
  // call.
  auto *entry = new (std::nothrow) TimerEntry{*alarm->time, 0, alarm->callback, alarm->data, 0};
  if (!entry) {
    logOutOfMemory();
    return nullptr;
  }

  QueueElement *element = addQueueItem(queue, entry);
  if (!element) {
    // The queue did not take the entry, so it still belongs to this function.
    delete entry;
    return nullptr;
  }
  logNamedAddress(asyncCategory, addressOf(alarm->callback), "alarm added");
  return element;
}

TimerEntry *getHandleTimer(RequestHandle *handle, QueueElement **element) {
  *element = getHandleElement(handle, getAlarmQueue(false));
  return *element ? static_cast<TimerEntry *>(queueElementItem(*element)) : nullptr;
}

// The search predicate for runDueAlarm: true for an entry whose callback is not running.
int isIdleTimer(const void *item, void *) { return !(static_cast<const TimerEntry *>(item)->flags & TIMER_ACTIVE); }

}  // namespace

// The time must be on the monotonic clock, which runDueAlarm compares it with; a wall-clock time
// would give a meaningless delay.
bool addAlarmAt(RequestHandle **handle, const TimeStamp *time, AlarmCallback callback, void *data) {
  AlarmParameters parameters = {time, callback, data};
  return createRequest(handle, makeAlarm, &parameters);
}

// Counts from the moment of the call. A delay of zero or less makes the alarm due at the next
// pass.
bool addAlarmIn(RequestHandle **handle, int milliseconds, AlarmCallback callback, void *data) {
  TimeStamp time;
  readMonotonicClock(&time);
  adjustTimeStamp(&time, milliseconds);
  return addAlarmAt(handle, &time, callback, data);
}

bool moveAlarmTo(RequestHandle *handle, const TimeStamp *time) {
  QueueElement *element;
  TimerEntry *entry = getHandleTimer(handle, &element);
  if (!entry) return false;
  entry->time = *time;
  // The queue is ordered by due time, so the element has to be placed again after the change. A
  // one-shot alarm moved from within its own callback is still removed when that callback returns.
  requeueElement(element);
  return true;
}

bool moveAlarmIn(RequestHandle *handle, int milliseconds) {
  TimeStamp time;
  readMonotonicClock(&time);
  adjustTimeStamp(&time, milliseconds);
  return moveAlarmTo(handle, &time);
}

// Leaves the current due time alone, so the first run comes as planned and the interval counts
// from there; that is why nothing is requeued.
bool repeatAlarmEvery(RequestHandle *handle, int interval) {
  QueueElement *element;
  TimerEntry *entry = getHandleTimer(handle, &element);
  if (!entry) return false;
  entry->interval = interval;
  entry->flags |= TIMER_PERIODIC;
  return true;
}

void cancelAlarm(QueueElement *element) {
  auto *entry = static_cast<TimerEntry *>(queueElementItem(element));
  if (entry->flags & TIMER_ACTIVE) {
    // runDueAlarm still uses the element and its entry after the callback, so removing them now
    // would leave it with dangling pointers.
    entry->flags |= TIMER_DELETE;
  } else {
    removeQueueElement(element);
  }
}

// Returns 1 when an alarm was run and 0 otherwise. The timeout is only ever lowered, to the wait
// until the next alarm.
int runDueAlarm(AlarmData *alarms, int *timeout) {
  if (!alarms || !alarms->alarms) return 0;
  // A running alarm (a nested pass) is skipped: its callback is never re-entered.
  QueueElement *element = findQueueElement(alarms->alarms, isIdleTimer, nullptr);
  if (!element) return 0;
  auto *entry = static_cast<TimerEntry *>(queueElementItem(element));

  TimeStamp now;
  readMonotonicClock(&now);
  int milliseconds = millisecondsFromTo(&now, &entry->time);
  // The first idle entry is the earliest, so if it is not due, no other idle one is. With 250 ms
  // to go, a timeout of 1000 becomes 250, while one of 100 stays.
  if (milliseconds > 0) {
    if (milliseconds < *timeout) {
      *timeout = milliseconds;
      logNamedAddress(asyncCategory, addressOf(entry->callback), "next alarm: %ld", static_cast<long>(milliseconds));
    }
    return 0;
  }

  logNamedAddress(asyncCategory, addressOf(entry->callback), "alarm starting");
  // Set before the callback, so that a nested pass skips this alarm and cancelAlarm defers its
  // removal.
  entry->flags |= TIMER_ACTIVE;
  if (entry->callback) {
    AlarmNotice notice = {&now, entry->data};
    entry->callback(&notice);
  }
  entry->flags &= ~TIMER_ACTIVE;

  if (entry->flags & TIMER_PERIODIC) {
    // Missed periods are not caught up: a late alarm fires once, then keeps
    // its interval from now.
    adjustTimeStamp(&entry->time, entry->interval);
    // The clock is read again because the callback may have taken long.
    TimeStamp after;
    readMonotonicClock(&after);
    // Due at 1000 ms with an interval of 100 and a callback ending at 1350, the next time would be
    // 1100, already past; it becomes 1350, one run in place of those for 1100, 1200 and 1300.
    if (compareTimeStamps(&entry->time, &after) < 0) entry->time = after;
    requeueElement(element);
  } else {
    entry->flags |= TIMER_DELETE;
  }

  // Serves one-shot alarms and those cancelled during their callback, including periodic ones just
  // requeued. The entry must not be used after this.
  if (entry->flags & TIMER_DELETE) removeQueueElement(element);
  return 1;
}

// The pointer must not be null, though its queue may be. The queue goes first because it is
// reached through the structure.
void destroyAlarmData(AlarmData *alarms) {
  if (alarms->alarms) destroyQueue(alarms->alarms);
  delete alarms;
}
