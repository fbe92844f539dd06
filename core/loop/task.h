#pragma once
// Tasks: deferred callbacks, run once, oldest first, by the outermost wait
// pass only.

#include "core/queue.h"

struct PipeEvent;

using TaskCallback = void (*)(void *data);

// With an event, the task is handed over through the event's pipe and queued
// when the wait loop delivers it; other contexts may use that road.
bool addTask(PipeEvent *event, TaskCallback callback, void *data);
PipeEvent *createTaskEvent();

struct TaskEntry {
  TaskCallback callback;
  void *data;
};

struct TaskData {
  Queue *tasks;
};

bool queueTask(TaskEntry *task);
// The wait pass's task step: 1 when a task ran.
int performNextTask(TaskData *tasks);
void destroyTaskData(TaskData *tasks);
