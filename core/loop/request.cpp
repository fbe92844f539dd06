/*
 * Builds and resolves the handles by which callers later reach a queued request. createRequest
 * runs a maker and records the resulting element with its identifier and owning thread data.
 * getHandleElement checks the owner and identifier before giving the element back, and
 * cancelHandle uses it to end the request.
 */
#include "core/loop/request.h"

#include <cstdint>
#include <new>

#include "core/log.h"
#include "core/loop/thread_data.h"

Queue *anyRequestQueue() { return reinterpret_cast<Queue *>(static_cast<uintptr_t>(1)); }

bool createRequest(RequestHandle **handle, QueueElement *(*make)(void *parameters), void *parameters) {
  RequestHandle *made = nullptr;
  // The handle is allocated before make runs, so running out of memory cannot leave a request in
  // place that the caller has no handle for.
  if (handle) {
    made = new (std::nothrow) RequestHandle{};
    if (!made) {
      logOutOfMemory();
      return false;
    }
  }

  QueueElement *element = make(parameters);
  if (!element) {
    delete made;
    return false;
  }

  if (made) {
    made->element = element;
    made->identifier = getElementIdentifier(element);
    made->owner = getAsyncThreadData();
    *handle = made;
  }
  return true;
}

namespace {

QueueElement *giveElement(void *parameters) { return static_cast<QueueElement *>(parameters); }

}  // namespace

bool makeElementHandle(RequestHandle **handle, QueueElement *element) {
  return createRequest(handle, giveElement, element);
}

QueueElement *getHandleElement(RequestHandle *handle, Queue *queue) {
  if (!handle) return nullptr;

  // Once the thread data is gone every request has gone with it, and the
  // element may no longer be looked at.
  AsyncThreadData *current = peekAsyncThreadData();
  if (!current) return nullptr;
  if (handle->owner != current) {
    logPrintf(LOG_WARNING, "invalid async handle");
    return nullptr;
  }

  if (!queue) return nullptr;
  QueueElement *element = handle->element;
  // A differing identifier means the element no longer stands for the request this handle was made
  // for.
  if (getElementIdentifier(element) != handle->identifier) return nullptr;
  if (queue != anyRequestQueue() && getElementQueue(element) != queue) return nullptr;
  return element;
}

void freeHandle(RequestHandle *handle) { delete handle; }

void cancelHandle(RequestHandle *handle) {
  if (!handle) return;
  QueueElement *element = getHandleElement(handle, anyRequestQueue());
  // The handle is freed even when its request has already ended, so it must not be used after this
  // call.
  freeHandle(handle);
  if (!element) return;

  auto *hooks = static_cast<const RequestQueueHooks *>(getQueueData(getElementQueue(element)));
  if (hooks && hooks->cancel) {
    hooks->cancel(element);
  } else {
    removeQueueElement(element);
  }
}
