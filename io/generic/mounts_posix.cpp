// The mounts table of Linux: the kernel keeps it, so it is only read, from
// /proc/self/mounts; adding to it and mounting are not this program's to do.
#include <mntent.h>
#include <cerrno>
#include <new>
#include <string>

#include "core/log.h"
#include "io/generic/mounts.h"

// Holds the open stream together with the storage behind the latest entry. The entry's pointers
// lead into strings, so each read overwrites the previous entry and the close ends them all; a
// caller copies what it wants to keep.
struct MountsTable {
  FILE *stream;
  mntent buffer;
  char strings[4096];
  MountsEntry entry;
};

namespace {

constexpr const char *mountsPath = "/proc/self/mounts";

MountsTable *openProcMounts(int update) {
  if (update) {
    logOperationUnavailable("openMountsTable");
    return nullptr;
  }
  FILE *stream = setmntent(mountsPath, "r");
  if (!stream) {
    logSystemError(errno, "setmntent");
    return nullptr;
  }
  MountsTable *table = new (std::nothrow) MountsTable{};
  if (!table) {
    // No table took over the stream, so it has to be closed here.
    endmntent(stream);
    logOutOfMemory();
    return nullptr;
  }
  table->stream = stream;
  return table;
}

void closeProcMounts(MountsTable *table) {
  endmntent(table->stream);
  delete table;
}

const MountsEntry *readProcMounts(MountsTable *table) {
  // The reentrant form writes into this table's own storage, so two open tables do not disturb
  // each other. Null ends the caller's loop.
  mntent *found = getmntent_r(table->stream, &table->buffer, table->strings, sizeof(table->strings));
  if (!found) return nullptr;
  table->entry = {found->mnt_dir, found->mnt_fsname, found->mnt_type, found->mnt_opts};
  return &table->entry;
}

bool addProcMountsEntry(MountsTable *table, const MountsEntry *entry) { return false; }

// Fails with ENOSYS without touching its arguments, which leads mountAndRecordFileSystem to log
// the error and record nothing.
bool mountProcFileSystem(const char *path, const char *reference, const char *type) {
  errno = ENOSYS;
  return false;
}

}  // namespace

const MountsOperations procMountsOperations = {
    .name = "proc",
    .openMountsTable = openProcMounts,
    .closeMountsTable = closeProcMounts,
    .readMountsTable = readProcMounts,
    .addMountsTableEntry = addProcMountsEntry,
    .mountFileSystem = mountProcFileSystem,
};
