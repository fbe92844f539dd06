#include "core/loop/event.h"

#include <fcntl.h>
#include <unistd.h>

#include <new>

#include "core/file_descriptor.h"
#include "core/log.h"
#include "core/loop/io.h"

namespace {

constexpr int asyncCategory = LOG_CATEGORY(ASYNC_EVENTS);

void *addressOf(EventCallback callback) { return reinterpret_cast<void *>(callback); }

void closePipe(PipeEvent *event) {
  close(event->writeFd);
  close(event->readFd);
}

// A read that does not give one whole pointer ends the monitor: the pipe is
// broken and the event no longer delivers.
int deliverRaise(const MonitorNotice *notice) {
  auto *event = static_cast<PipeEvent *>(notice->data);
  void *pointer = nullptr;
  if (readFileDescriptor(event->readFd, &pointer, sizeof(pointer)) != static_cast<ssize_t>(sizeof(pointer))) {
    return 0;
  }

  logNamedAddress(asyncCategory, addressOf(event->callback), "event starting");
  if (event->callback) {
    EventNotice delivered = {event->data, pointer};
    // The callback may destroy the event; it is not touched afterwards.
    event->callback(&delivered);
  }
  return 1;
}

}  // namespace

PipeEvent *createEvent(EventCallback callback, void *data) {
  auto *event = new (std::nothrow) PipeEvent{callback, data, -1, -1, -1, nullptr};
  if (!event) {
    logOutOfMemory();
    return nullptr;
  }

  if (!makePipe(&event->writeFd, &event->readFd)) {
    delete event;
    return nullptr;
  }
  // A raise from a signal handler must never block the only thread: with the
  // pipe full, that raise is dropped.
  int flags = fcntl(event->writeFd, F_GETFL);
  if (flags != -1) fcntl(event->writeFd, F_SETFL, flags | O_NONBLOCK);

  event->monitoredFd = event->readFd;
  if (!watchFileInput(&event->monitor, event->monitoredFd, deliverRaise, event)) {
    closePipe(event);
    delete event;
    return nullptr;
  }

  logNamedAddress(asyncCategory, addressOf(callback), "event added");
  return event;
}

bool raiseEvent(PipeEvent *event, void *pointer) {
  ssize_t written = writeFileDescriptor(event->writeFd, &pointer, sizeof(pointer));
  if (written == static_cast<ssize_t>(sizeof(pointer))) return true;
  if (written == -1) {
    logErrnoFailure("write");
  } else {
    logPrintf(LOG_ERR, "short write");
  }
  return false;
}

void destroyEvent(PipeEvent *event) {
  cancelHandle(event->monitor);
  closePipe(event);
  logNamedAddress(asyncCategory, addressOf(event->callback), "event removed");
  delete event;
}

void discardEvent(PipeEvent *event) {
  freeHandle(event->monitor);
  closePipe(event);
  delete event;
}
