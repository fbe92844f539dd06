#pragma once
// The descriptor side of the wait loop: monitors that call back while a
// descriptor is ready for input, output or an alert, and transfers that carry
// out a whole read or write. Each wait pass serves at most one of them.
#include <cstddef>
#include <cstdint>

#include "core/loop/request.h"

struct MonitorNotice {
  void *data;
  int error;
};
// Nonzero keeps the monitor.
using MonitorCallback = int (*)(const MonitorNotice *notice);

enum {
  IO_END_OF_FILE = 0x01,
};

struct InputNotice {
  void *data;
  const void *buffer;
  size_t size;
  size_t length;
  int error;
  uint8_t flags;
};
// Returns how many bytes at the front of the buffer it consumed.
using InputCallback = size_t (*)(const InputNotice *notice);

struct OutputNotice {
  void *data;
  const void *buffer;
  size_t size;
  int error;
};
using OutputCallback = void (*)(const OutputNotice *notice);

// Descriptors below 0 or at or above FD_SETSIZE are refused.
bool watchFileInput(RequestHandle **handle, int fd, MonitorCallback callback, void *data);
bool watchFileOutput(RequestHandle **handle, int fd, MonitorCallback callback, void *data);
bool watchFileAlert(RequestHandle **handle, int fd, MonitorCallback callback, void *data);
bool readFileAsync(RequestHandle **handle, int fd, size_t size, InputCallback callback, void *data);
bool writeFileAsync(RequestHandle **handle, int fd, const void *buffer, size_t size, OutputCallback callback,
                    void *data);

struct IoData {
  Queue *functions;
};

// The wait pass's I/O step: 1 when an operation was served; otherwise it has
// waited on the descriptors, or slept, up to the time-out.
int handleIoOperation(IoData *io, int timeout);
void cancelIoOperation(QueueElement *element);
void destroyIoData(IoData *io);
