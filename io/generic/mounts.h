#pragma once
// The table of mounted file systems and the mount points found in it. The
// table is reached through one record of operations: /proc/self/mounts on
// Linux by default, the unsupported form of the DOS build, or a test's own.
#include <cstdint>

#include "core/installed_record.h"

struct MountsEntry {
  char *path;
  char *reference;
  char *type;
  char *options;
};

struct MountsTable;

struct MountsOperations {
  const char *name;
  // update 0 to read, 1 to add. Null with errno EROFS or EACCES while the
  // table is busy or read-only for now.
  MountsTable *(*openMountsTable)(int update);
  void (*closeMountsTable)(MountsTable *table);
  // The next entry, the table's own until the next read or the close; null at the end.
  const MountsEntry *(*readMountsTable)(MountsTable *table);
  bool (*addMountsTableEntry)(MountsTable *table, const MountsEntry *entry);
  bool (*mountFileSystem)(const char *path, const char *reference, const char *type);
};

extern const MountsOperations procMountsOperations;
// Built into the DOS targets only.
extern const MountsOperations dosMountsOperations;

extern InstalledRecord<MountsOperations> installedMountsOperations;
inline const MountsOperations &getMountsOperations() { return installedMountsOperations.get(); }

// Installs another record for the life of the scope.
using MountsOperationsScope = InstalledRecordScope<MountsOperations, installedMountsOperations>;

using MountPointTester = bool (*)(const char *path, const char *type);

// An allocated copy of the path of the first entry the test accepts, or null.
char *findMountPoint(MountPointTester test);
bool mountAndRecordFileSystem(const char *path, const char *reference, const char *type);
// Takes the allocated entry: adds it to the table, retrying every 5000 ms
// while the table is busy, and frees it.
void registerMountPoint(MountsEntry *entry);
void freeMountsEntry(MountsEntry *entry);
