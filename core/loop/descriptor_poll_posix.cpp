#include <cerrno>

#include "core/log.h"
#include "core/loop/descriptor_poll.h"
#include "core/timing.h"

namespace {

fd_set *selectable(DescriptorSet &set) { return set.count ? &set.bits : nullptr; }

// One select with the whole time-out: readiness is seen the moment it comes.
int pollPosix(DescriptorSet *sets, int timeout) {
  if (timeout < 0) timeout = 0;
  struct timeval wait = {timeout / 1000, (timeout % 1000) * 1000};
  int result = select(countPolledDescriptors(sets), selectable(sets[DESCRIPTOR_INPUT]),
                      selectable(sets[DESCRIPTOR_OUTPUT]), selectable(sets[DESCRIPTOR_ALERT]), &wait);
  if (result > 0) return 1;
  if (result == 0) return 0;
  if (errno == EINTR) return 0;

  // Waiting again at once would spin on the same failure.
  logErrnoFailure("select");
  approximateDelay(timeout);
  return 0;
}

}  // namespace

const DescriptorPoller posixDescriptorPoller = {
    .name = "posix",
    .pollDescriptors = pollPosix,
};
