#pragma once
// The read of a device connection on a descriptor (a serial line, an RFCOMM
// socket): what is there at once, then more while it keeps coming within the
// time-outs.
#include <sys/types.h>

#include <cstddef>

// The bytes read, or -1: with errno EAGAIN (and 0) when nothing came; EIO when
// the other end has gone (end of file), so that drivers restart; else the
// read's error, logged as a failure of OPERATION.
ssize_t readDeviceDescriptor(int fd, void *buffer, size_t size, int initialTimeout, int subsequentTimeout,
                             const char *operation);
