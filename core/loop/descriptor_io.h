#pragma once
// Blocking-style reads and writes on plain descriptors, with time-outs, built
// on the wait loop: while the caller waits, alarms, tasks and other
// descriptors keep being served. The descriptors are expected to be
// non-blocking (the device layers open theirs so).
#include <sys/types.h>

#include <cstddef>

#include "core/loop/request.h"

struct DescriptorMethods;

struct DescriptorObject {
  const DescriptorMethods *methods;
  int fd;
};

struct DescriptorMethods {
  bool (*monitorInput)(DescriptorObject *object, RequestHandle **handle, void *flag);
  bool (*monitorOutput)(DescriptorObject *object, RequestHandle **handle, void *flag);
  bool (*monitorAlert)(DescriptorObject *object, RequestHandle **handle, void *flag);
  ssize_t (*read)(DescriptorObject *object, void *buffer, size_t size);
  ssize_t (*write)(DescriptorObject *object, const void *buffer, size_t size);
};

extern const DescriptorMethods plainDescriptorMethods;

// False with errno EAGAIN when the readiness does not come within the
// time-out; a time-out of 0 or less tests the descriptor once.
bool awaitDescriptorInput(int fd, int timeout);
bool awaitDescriptorOutput(int fd, int timeout);
bool awaitDescriptorAlert(int fd, int timeout);

// The bytes read (fewer on a time-out or at end of file), or -1 on a read error.
ssize_t readDescriptorTimed(int fd, void *buffer, size_t size, int firstTimeout, int nextTimeout);
// size, or -1.
ssize_t writeDescriptorAll(int fd, const void *buffer, size_t size);

void closeDescriptor(int *fd);
bool changeDescriptorFlags(int fd, int clear, int set);
bool setDescriptorFlags(int fd, int on, int flags);
bool setDescriptorBlocking(int fd, int blocking);
bool setDescriptorCloseOnExec(int fd, int on);
