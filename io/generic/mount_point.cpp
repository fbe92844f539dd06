/*
 * Finds mount points, mounts file systems and records them in the mounts table through the
 * installed operations. Ownership of an entry moves along with it: registering takes it over, and
 * it is freed after the attempt to add it, or held in the pending list while a timer waits to try
 * again. The pending list and its exit action exist so that entries still waiting are released
 * when the program ends.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/loop/alarm.h"
#include "core/program.h"
#include "io/generic/mounts.h"

// Being constinit, the record is set before any dynamic initialiser runs, so start-up order cannot
// expose it empty.
constinit InstalledRecord<MountsOperations> installedMountsOperations(procMountsOperations);

namespace {

constexpr int retryInterval = 5000;

// Entries waiting for a busy table; freed at exit when they never got in.
struct PendingMountPoint {
  MountsEntry *entry;
  RequestHandle *alarm;
};

std::vector<PendingMountPoint> pendingMountPoints;
bool pendingExitActionAdded = false;

void dropPendingMountPoints(void *data) {
  for (PendingMountPoint &pending : pendingMountPoints) {
    if (pending.alarm) cancelHandle(pending.alarm);
    freeMountsEntry(pending.entry);
  }
  pendingMountPoints.clear();
  // The exit action has been used up, so a later pending entry must add it again.
  pendingExitActionAdded = false;
}

// The list's record is removed before registering again, because that call either frees the entry
// or queues it under a new alarm. A record left behind would make the exit action free the entry a
// second time.
void retryRegisterMountPoint(const AlarmNotice *notice) {
  MountsEntry *entry = static_cast<MountsEntry *>(notice->data);
  for (auto pending = pendingMountPoints.begin(); pending != pendingMountPoints.end(); ++pending) {
    if (pending->entry == entry) {
      freeHandle(pending->alarm);
      pendingMountPoints.erase(pending);
      break;
    }
  }
  registerMountPoint(entry);
}

bool copyField(char **field, const char *value) {
  *field = strdup(value);
  return *field != nullptr;
}

}  // namespace

void freeMountsEntry(MountsEntry *entry) {
  if (!entry) return;
  std::free(entry->path);
  std::free(entry->reference);
  std::free(entry->type);
  std::free(entry->options);
  std::free(entry);
}

char *findMountPoint(MountPointTester test) {
  const MountsOperations &mounts = getMountsOperations();
  MountsTable *table = mounts.openMountsTable(0);
  if (!table) return nullptr;

  char *path = nullptr;
  while (const MountsEntry *entry = mounts.readMountsTable(table)) {
    if (test(entry->path, entry->type)) {
      // The path belongs to the table, so it must be copied before the close below.
      path = strdup(entry->path);
      if (!path) logOutOfMemory();
      break;
    }
  }
  mounts.closeMountsTable(table);
  return path;
}

bool mountAndRecordFileSystem(const char *path, const char *reference, const char *type) {
  if (!getMountsOperations().mountFileSystem(path, reference, type)) {
    logPrintf(LOG_ERR, "file system mount error: %s[%s] -> %s: %s", type, reference, path, strerror(errno));
    return false;
  }
  logPrintf(LOG_NOTICE, "file system mounted: %s[%s] -> %s", type, reference, path);

  MountsEntry *entry = static_cast<MountsEntry *>(std::calloc(1, sizeof(MountsEntry)));
  // The zeroed allocation lets freeMountsEntry release a half-filled entry, as free accepts the
  // null fields.
  if (!entry || !copyField(&entry->path, path) || !copyField(&entry->reference, reference) ||
      !copyField(&entry->type, type) || !copyField(&entry->options, "rw")) {
    logOutOfMemory();
    freeMountsEntry(entry);
    return false;
  }
  registerMountPoint(entry);
  return true;
}

void registerMountPoint(MountsEntry *entry) {
  const MountsOperations &mounts = getMountsOperations();
  if (MountsTable *table = mounts.openMountsTable(1)) {
    mounts.addMountsTableEntry(table, entry);
    mounts.closeMountsTable(table);
    freeMountsEntry(entry);
    return;
  }

  // Only these two errors are taken as passing; after any other, or if no alarm can be set, the
  // entry is freed below.
  if (errno == EROFS || errno == EACCES) {
    RequestHandle *alarm = nullptr;
    if (addAlarmIn(&alarm, retryInterval, retryRegisterMountPoint, entry)) {
      // The list now holds the entry, so this path must return without freeing it.
      pendingMountPoints.push_back({entry, alarm});
      if (!pendingExitActionAdded) {
        addExitAction("pending-mount-points", dropPendingMountPoints, nullptr);
        pendingExitActionAdded = true;
      }
      return;
    }
  }
  freeMountsEntry(entry);
}
