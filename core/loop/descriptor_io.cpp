/*
 * Gives callers waits, reads and writes that seem to block while the wait loop keeps running
 * underneath. An await registers a monitor whose callback sets a bit in a byte on the waiter's
 * stack, then runs the loop until that bit is set or the time is up. The timed read alternates
 * between awaiting input and draining it; the full write tries first and awaits output when the
 * descriptor is busy. Outcomes are told apart by errno as well as by the result, so the order in
 * which errno is set matters.
 */
#include "core/loop/descriptor_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/file_descriptor.h"
#include "core/log.h"
#include "core/loop/descriptor_poll.h"
#include "core/loop/io.h"
#include "core/loop/wait.h"

namespace {

constexpr uint8_t descriptorReady = 0x01;
// Length of one wait in writeDescriptorAll. Running out of it starts another wait, so it does not
// limit the write.
constexpr int writeAwaitSlice = 15000;

// Ends the monitor at the first readiness.
int setReadyFlag(const MonitorNotice *notice) {
  *static_cast<uint8_t *>(notice->data) |= descriptorReady;
  return 0;
}

bool monitorInput(DescriptorObject *object, RequestHandle **handle, void *flag) {
  return watchFileInput(handle, object->fd, setReadyFlag, flag);
}

bool monitorOutput(DescriptorObject *object, RequestHandle **handle, void *flag) {
  return watchFileOutput(handle, object->fd, setReadyFlag, flag);
}

bool monitorAlert(DescriptorObject *object, RequestHandle **handle, void *flag) {
  return watchFileAlert(handle, object->fd, setReadyFlag, flag);
}

ssize_t readPlain(DescriptorObject *object, void *buffer, size_t size) {
  return readFileDescriptor(object->fd, buffer, size);
}

ssize_t writePlain(DescriptorObject *object, const void *buffer, size_t size) {
  return writeFileDescriptor(object->fd, buffer, size);
}

int isFlagSet(void *data) { return (*static_cast<uint8_t *>(data) & descriptorReady) != 0; }

using MonitorMethod = bool (*)(DescriptorObject *object, RequestHandle **handle, void *flag);

// The monitor and the kind must name the same readiness: kind serves the immediate test, monitor
// the real wait.
bool awaitDescriptor(int fd, int timeout, MonitorMethod monitor, DescriptorSetKind kind) {
  // A wait of no time runs no pass, so the descriptor is tested directly:
  // input already waiting must be seen.
  if (timeout <= 0) {
    if (testDescriptorReady(fd, kind)) return true;
    // An out-of-range descriptor keeps the EBADF that testDescriptorReady set; in range, not ready
    // is reported as EAGAIN.
    if (fd >= 0 && fd < FD_SETSIZE) errno = EAGAIN;
    return false;
  }

  DescriptorObject object = {&plainDescriptorMethods, fd};
  // The monitor keeps this byte's address, so the handle has to be cancelled before the function
  // returns.
  uint8_t flag = 0;
  RequestHandle *handle = nullptr;
  if (!monitor(&object, &handle, &flag)) return false;
  waitUntil(timeout, isFlagSet, &flag);
  // A monitor that fired is already gone; then only the handle is freed.
  cancelHandle(handle);

  if (flag & descriptorReady) return true;
  errno = EAGAIN;
  return false;
}

}  // namespace

const DescriptorMethods plainDescriptorMethods = {
    monitorInput, monitorOutput, monitorAlert, readPlain, writePlain,
};

bool awaitDescriptorInput(int fd, int timeout) {
  return awaitDescriptor(fd, timeout, plainDescriptorMethods.monitorInput, DESCRIPTOR_INPUT);
}

bool awaitDescriptorOutput(int fd, int timeout) {
  return awaitDescriptor(fd, timeout, plainDescriptorMethods.monitorOutput, DESCRIPTOR_OUTPUT);
}

bool awaitDescriptorAlert(int fd, int timeout) {
  return awaitDescriptor(fd, timeout, plainDescriptorMethods.monitorAlert, DESCRIPTOR_ALERT);
}

// The first time-out holds until a byte has arrived, the next one after that. For size 10 with 4
// bytes waiting, the drain stores 4, the following read gives EAGAIN, and the outer loop waits
// nextTimeout for the other 6; if none come, the result is 4.
ssize_t readDescriptorTimed(int fd, void *buffer, size_t size, int firstTimeout, int nextTimeout) {
  DescriptorObject object = {&plainDescriptorMethods, fd};
  auto *bytes = static_cast<unsigned char *>(buffer);
  size_t offset = 0;
  bool readCalled = false;

  while (offset < size) {
    int timeout = offset ? nextTimeout : firstTimeout;
    if (timeout <= 0) {
      // With no time to wait, one drain is all the caller gets; a second look would turn this into
      // polling.
      if (readCalled) {
        errno = EAGAIN;
        break;
      }
      if (!awaitDescriptorInput(fd, 0)) break;
    } else if (!awaitDescriptorInput(fd, timeout)) {
      logPrintf(LOG_WARNING, "input byte missing at offset %u", static_cast<unsigned>(offset));
      break;
    }

    // A 0 from the first read after readiness was reported is the end of the
    // file (a closed peer); from a later read it only means nothing more is
    // there yet (a raw terminal gives 0 when idle).
    bool firstRead = true;
    while (offset < size) {
      ssize_t count = object.methods->read(&object, bytes + offset, size - offset);
      readCalled = true;
      if (count > 0) {
        offset += static_cast<size_t>(count);
        firstRead = false;
        continue;
      }
      if (count == 0) {
        if (firstRead) {
          // Zero marks the end of the file, since a time-out returns a short count too but leaves
          // EAGAIN.
          errno = 0;
          return static_cast<ssize_t>(offset);
        }
        break;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      logErrnoFailure("read");
      return -1;
    }
  }

  return static_cast<ssize_t>(offset);
}

ssize_t writeDescriptorAll(int fd, const void *buffer, size_t size) {
  DescriptorObject object = {&plainDescriptorMethods, fd};
  auto *bytes = static_cast<const unsigned char *>(buffer);
  size_t offset = 0;

  while (offset < size) {
    ssize_t count = object.methods->write(&object, bytes + offset, size - offset);
    if (count > 0) {
      offset += static_cast<size_t>(count);
      continue;
    }
    if (count == -1 && errno == EINTR) continue;
    if (count == 0 || errno == EAGAIN) {
      // A descriptor that stays busy is waited for without limit.
      while (!awaitDescriptorOutput(fd, writeAwaitSlice)) {
        // EAGAIN means one slice ran out. Another error, such as EBADF for a descriptor the loop
        // cannot watch, ends the write.
        if (errno != EAGAIN) return -1;
      }
      continue;
    }
    logErrnoFailure("Write");
    return -1;
  }

  return static_cast<ssize_t>(size);
}

// The -1 left behind makes a second call on the same variable do nothing.
void closeDescriptor(int *fd) {
  if (*fd != -1) {
    close(*fd);
    *fd = -1;
  }
}

bool changeDescriptorFlags(int fd, int clear, int set) {
  int flags = fcntl(fd, F_GETFL);
  if (flags == -1) {
    logErrnoFailure("F_GETFL");
    return false;
  }
  // Clearing comes before setting, so a bit in both masks ends up set: flags 5 with clear 4 and
  // set 2 become 3.
  if (fcntl(fd, F_SETFL, (flags & ~clear) | set) == -1) {
    logErrnoFailure("F_SETFL");
    return false;
  }
  return true;
}

bool setDescriptorFlags(int fd, int on, int flags) {
  return on ? changeDescriptorFlags(fd, 0, flags) : changeDescriptorFlags(fd, flags, 0);
}

// The sense is inverted: blocking on means O_NONBLOCK off.
bool setDescriptorBlocking(int fd, int blocking) { return setDescriptorFlags(fd, !blocking, O_NONBLOCK); }

// Close-on-exec is among the descriptor flags, not the status flags that changeDescriptorFlags
// edits, hence the separate fcntl command.
bool setDescriptorCloseOnExec(int fd, int on) { return fcntl(fd, F_SETFD, on ? FD_CLOEXEC : 0) != -1; }
