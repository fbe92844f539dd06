#include <cerrno>

#include "core/dos/sleep.h"
#include "core/log.h"
#include "core/loop/descriptor_poll.h"

namespace {

constexpr int sliceMicroseconds = 1000;

// DOS has no select that waits: the descriptors are tested without waiting,
// between 1 ms sleeps, until the time slept adds up to the time-out.
int pollDos(DescriptorSet *sets, int timeout) {
  int count = countPolledDescriptors(sets);
  long slept = 0;

  while (true) {
    DescriptorSet ready[DESCRIPTOR_SET_COUNT];
    fd_set *tested[DESCRIPTOR_SET_COUNT];
    for (int kind = 0; kind < DESCRIPTOR_SET_COUNT; kind += 1) {
      ready[kind] = sets[kind];
      tested[kind] = sets[kind].count ? &ready[kind].bits : nullptr;
    }

    struct timeval now = {0, 0};
    int result = select(count, tested[DESCRIPTOR_INPUT], tested[DESCRIPTOR_OUTPUT], tested[DESCRIPTOR_ALERT], &now);
    if (result > 0) {
      for (int kind = 0; kind < DESCRIPTOR_SET_COUNT; kind += 1) sets[kind] = ready[kind];
      return 1;
    }
    if (result == -1) {
      if (errno == EINTR) return 0;
      logErrnoFailure("select");
    }

    // A sleep that reports nothing still counts its slice, so the poll ends.
    int microseconds = dos::sleepMicroseconds(sliceMicroseconds);
    slept += microseconds > 0 ? microseconds : sliceMicroseconds;
    if (slept / 1000 >= timeout) return 0;
  }
}

}  // namespace

const DescriptorPoller dosDescriptorPoller = {
    .name = "dos",
    .pollDescriptors = pollDos,
};
