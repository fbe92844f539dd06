// Whole-file record locks between processes, through fcntl.
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "core/file_lock.h"
#include "core/log.h"

namespace {

int setFileLock(int fileDescriptor, int command, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end of the file, however long it grows

  for (;;) {
    if (fcntl(fileDescriptor, command, &lock) != -1) return 1;
    if (errno == EINTR) continue;

    // Some systems answer a held lock with EACCES; callers only test EAGAIN.
    if (errno == EACCES) errno = EAGAIN;
    if (errno != EAGAIN) logErrnoFailure("fcntl[struct flock *]");
    return 0;
  }
}

short lockType(int exclusive) { return exclusive ? F_WRLCK : F_RDLCK; }

}  // namespace

int acquireFileLock(int fileDescriptor, int exclusive) {
  return setFileLock(fileDescriptor, F_SETLKW, lockType(exclusive));
}

int attemptFileLock(int fileDescriptor, int exclusive) {
  return setFileLock(fileDescriptor, F_SETLK, lockType(exclusive));
}

int releaseFileLock(int fileDescriptor) { return setFileLock(fileDescriptor, F_SETLK, F_UNLCK); }
