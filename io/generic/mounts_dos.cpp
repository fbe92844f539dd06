// DOS keeps no table of mounted file systems and mounts nothing.
#include <cerrno>

#include "core/log.h"
#include "io/generic/mounts.h"

namespace {

// Null for reading and adding alike, so no table ever exists for the three operations below;
// findMountPoint then answers null.
MountsTable *openDosMounts(int update) {
  logOperationUnavailable("openMountsTable");
  return nullptr;
}

void closeDosMounts(MountsTable *table) {}

const MountsEntry *readDosMounts(MountsTable *table) { return nullptr; }

bool addDosMountsEntry(MountsTable *table, const MountsEntry *entry) { return false; }

// Setting errno matters here, because mountAndRecordFileSystem puts its text in the error message
// when this returns false.
bool mountDosFileSystem(const char *path, const char *reference, const char *type) {
  errno = ENOSYS;
  return false;
}

}  // namespace

const MountsOperations dosMountsOperations = {
    .name = "dos",
    .openMountsTable = openDosMounts,
    .closeMountsTable = closeDosMounts,
    .readMountsTable = readDosMounts,
    .addMountsTableEntry = addDosMountsEntry,
    .mountFileSystem = mountDosFileSystem,
};
