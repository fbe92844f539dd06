#pragma once
// Alarms: one-shot or periodic timed callbacks, fired one per wait pass in
// due-time order.
#include <cstdint>

#include "core/loop/request.h"
#include "core/timing.h"

struct AlarmNotice {
  const TimeStamp *now;
  void *data;
};

using AlarmCallback = void (*)(const AlarmNotice *notice);

bool addAlarmAt(RequestHandle **handle, const TimeStamp *time, AlarmCallback callback, void *data);
bool addAlarmIn(RequestHandle **handle, int milliseconds, AlarmCallback callback, void *data);
bool moveAlarmTo(RequestHandle *handle, const TimeStamp *time);
bool moveAlarmIn(RequestHandle *handle, int milliseconds);
bool repeatAlarmEvery(RequestHandle *handle, int interval);

enum {
  TIMER_ACTIVE = 0x01,
  TIMER_DELETE = 0x02,
  TIMER_PERIODIC = 0x04,
};

struct TimerEntry {
  TimeStamp time;
  int interval;
  AlarmCallback callback;
  void *data;
  uint8_t flags;
};

struct AlarmData {
  Queue *alarms;
};

void cancelAlarm(QueueElement *element);
// The wait pass's alarm step: 1 when an alarm fired; otherwise the time-out may
// have been lowered to the time left until the earliest alarm.
int runDueAlarm(AlarmData *alarms, int *timeout);
void destroyAlarmData(AlarmData *alarms);
