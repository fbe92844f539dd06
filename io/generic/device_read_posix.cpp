/*
 * Fills the caller's buffer by reading first and waiting only when the descriptor has nothing to
 * give. It relies on a non-blocking descriptor, since a blocking read would ignore both time-outs.
 */
#include <unistd.h>

#include <cerrno>

#include "core/log.h"
#include "core/loop/descriptor_io.h"
#include "io/generic/device_read.h"

ssize_t readDeviceDescriptor(int fd, void *buffer, size_t size, int initialTimeout, int subsequentTimeout,
                             const char *operation) {
  unsigned char *bytes = static_cast<unsigned char *>(buffer);
  size_t count = 0;

  while (count < size) {
    ssize_t result = ::read(fd, bytes + count, size - count);
    if (result > 0) {
      count += result;
      continue;
    }

    if (result == 0) {
      // A lost line or connection (a pty whose master closed, a device gone),
      // not silence.
      if (count) break;
      errno = EIO;
      return -1;
    }

    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      // Bytes already gathered are returned as a success, and the error is left for a later call
      // to meet.
      if (count) break;
      logErrnoFailure(operation);
      return -1;
    }

    // With 4 of 10 bytes in, the subsequent time-out applies; if it passes in silence the result
    // is 4.
    int timeout = count ? subsequentTimeout : initialTimeout;
    if (timeout <= 0 || !awaitDescriptorInput(fd, timeout)) break;
  }

  if (!count) errno = EAGAIN;
  return count;
}
