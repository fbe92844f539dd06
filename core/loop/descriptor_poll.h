#pragma once
// How a wait pass waits on its descriptors: the platform back end behind the
// loop's I/O step. On Linux one select with the whole time-out; the DOS form
// polls with zero-time-out selects between 1 ms sleeps.
#include <sys/select.h>

#include "core/installed_record.h"

struct DescriptorSet {
  int count;  // highest descriptor + 1; 0 when empty
  fd_set bits;
};

enum DescriptorSetKind { DESCRIPTOR_INPUT, DESCRIPTOR_OUTPUT, DESCRIPTOR_ALERT, DESCRIPTOR_SET_COUNT };

struct DescriptorPoller {
  const char *name;
  // Waits up to the time-out for any descriptor of the sets; when one is
  // ready the sets are replaced by the ready ones and the result is 1.
  // A signal ends the wait at once with 0.
  int (*pollDescriptors)(DescriptorSet *sets, int timeout);
};

extern const DescriptorPoller posixDescriptorPoller;
// Built into the DOS targets only.
extern const DescriptorPoller dosDescriptorPoller;

extern InstalledRecord<DescriptorPoller> installedDescriptorPoller;
inline const DescriptorPoller &getDescriptorPoller() { return installedDescriptorPoller.get(); }

// Installs another record for the life of the scope.
using DescriptorPollerScope = InstalledRecordScope<DescriptorPoller, installedDescriptorPoller>;

// Highest count of the sets: the number of descriptors select must test.
int countPolledDescriptors(const DescriptorSet *sets);
// Whether one descriptor is ready now, tested once without waiting.
bool testDescriptorReady(int fd, DescriptorSetKind kind);
