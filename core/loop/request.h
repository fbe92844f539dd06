#pragma once
// Request handles: what every add call of the event loop hands back when the
// caller asks for one, and through which the request is later changed or
// cancelled. A handle whose request has ended is recognised and harmless.
#include "core/queue.h"

struct AsyncThreadData;

struct RequestHandle {
  QueueElement *element;
  int identifier;
  AsyncThreadData *owner;
};

// The data word of each event-loop queue whose requests need more than a
// plain removal when they are cancelled.
struct RequestQueueHooks {
  void (*cancel)(QueueElement *element);
};

// Accepted by getHandleElement in place of a queue: any queue will do.
Queue *anyRequestQueue();

bool createRequest(RequestHandle **handle, QueueElement *(*make)(void *parameters), void *parameters);
bool makeElementHandle(RequestHandle **handle, QueueElement *element);
QueueElement *getHandleElement(RequestHandle *handle, Queue *queue);
void freeHandle(RequestHandle *handle);
void cancelHandle(RequestHandle *handle);
