/*
 * Holds the installed poller, initially the posix one, and two select helpers.
 */
#include "core/loop/descriptor_poll.h"

#include <cerrno>

#include "core/log.h"

constinit InstalledRecord<DescriptorPoller> installedDescriptorPoller(posixDescriptorPoller);

int countPolledDescriptors(const DescriptorSet *sets) {
  int count = 0;
  for (int kind = 0; kind < DESCRIPTOR_SET_COUNT; kind += 1) {
    if (sets[kind].count > count) count = sets[kind].count;
  }
  return count;
}

bool testDescriptorReady(int fd, DescriptorSetKind kind) {
  // FD_SET with such a number would write outside the set.
  if (fd < 0 || fd >= FD_SETSIZE) {
    errno = EBADF;
    return false;
  }
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  fd_set *sets[DESCRIPTOR_SET_COUNT] = {};
  // The other two pointers stay null, so select ignores those kinds.
  sets[kind] = &set;
  struct timeval now = {0, 0};
  int result = select(fd + 1, sets[DESCRIPTOR_INPUT], sets[DESCRIPTOR_OUTPUT], sets[DESCRIPTOR_ALERT], &now);
  if (result == -1 && errno != EINTR) logErrnoFailure("select");
  return result > 0;
}
