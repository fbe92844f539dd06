// Endpoint input monitors: the resource's own monitor where it has one,
// otherwise a periodic alarm that polls, and runs again at once while the
// handler reports work done.
#include <new>

#include "core/log.h"
#include "core/loop/alarm.h"
#include "io/generic/resource.h"

namespace {

int resourceInputCallback(const ResourceInputNotice *notice) {
  EndpointInputMonitor *monitor = static_cast<EndpointInputMonitor *>(notice->data);
  EndpointInputNotice handlerNotice = {monitor->data, notice->error};
  monitor->handler(&handlerNotice);
  return 1;
}

void pollEndpointInput(const AlarmNotice *notice) {
  EndpointInputMonitor *monitor = static_cast<EndpointInputMonitor *>(notice->data);
  EndpointInputNotice handlerNotice = {monitor->data, 0};
  // A periodic alarm's next due time is counted from its current one once the
  // callback returns, so moving it back by one interval makes it due now.
  if (monitor->handler(&handlerNotice)) moveAlarmIn(monitor->alarm, -monitor->interval);
}

}  // namespace

EndpointInputMonitor *newEndpointInputMonitor(ResourceEndpoint *endpoint, int interval, EndpointInputHandler handler,
                                              void *data) {
  EndpointInputMonitor *monitor = new (std::nothrow) EndpointInputMonitor{};
  if (!monitor) {
    logOutOfMemory();
    return nullptr;
  }
  monitor->endpoint = endpoint;
  monitor->handler = handler;
  monitor->data = data;
  monitor->interval = interval;

  if (endpoint && endpoint->methods && endpoint->methods->monitorInput &&
      endpoint->methods->monitorInput(endpoint->handle, resourceInputCallback, monitor)) {
    EndpointInputNotice notice = {data, 0};
    handler(&notice);
    return monitor;
  }

  if (!addAlarmIn(&monitor->alarm, 0, pollEndpointInput, monitor) || !repeatAlarmEvery(monitor->alarm, interval)) {
    destroyEndpointInputMonitor(monitor);
    return nullptr;
  }
  return monitor;
}

void destroyEndpointInputMonitor(EndpointInputMonitor *monitor) {
  if (monitor->alarm) {
    cancelHandle(monitor->alarm);
  } else if (ResourceEndpoint *endpoint = monitor->endpoint) {
    if (endpoint->methods && endpoint->methods->monitorInput) {
      endpoint->methods->monitorInput(endpoint->handle, nullptr, nullptr);
    }
  }
  delete monitor;
}
