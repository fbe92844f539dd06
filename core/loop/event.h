#pragma once
// Events: self-pipes. A raise writes one pointer into the pipe; the wait loop
// delivers each raise, in order, to the event's callback through an input
// monitor on the read end.
#include "core/loop/request.h"

struct EventNotice {
  void *eventData;
  void *signalData;
};

using EventCallback = void (*)(const EventNotice *notice);

struct PipeEvent {
  EventCallback callback;
  void *data;
  int writeFd;
  int readFd;
  int monitoredFd;
  RequestHandle *monitor;
};

PipeEvent *createEvent(EventCallback callback, void *data);
bool raiseEvent(PipeEvent *event, void *pointer);
// Raises not yet delivered are lost.
void destroyEvent(PipeEvent *event);
// At exit, once the loop's data is gone: closes the pipe and frees the event
// and its handle, with nothing logged and no monitor to cancel.
void discardEvent(PipeEvent *event);
