/*
 * Turns error codes and unsupported operations into log lines, with the errno-based reports
 * passing through logSystemError.
 */
#include <cerrno>
#include <cstring>

#include "core/log.h"

void logSystemError(int code, const char *action) {
  // strerror may itself set errno; the caller's value must survive.
  int saved = errno;
  const char *text = strerror(code);
  errno = saved;
  logPrintf(LOG_ERR, "%s error %d: %s.", action, code, text);
}

void logErrnoFailure(const char *action) { logSystemError(errno, action); }

// Relies on the errno that the failed allocation left, so call it before anything else can change
// that.
void logOutOfMemory() { logErrnoFailure("malloc"); }

void logFeatureUnavailable(const char *feature) { logPrintf(LOG_WARNING, "feature not supported: %s", feature); }

// Sets errno so the report reads like a failed system call.
void logOperationUnavailable(const char *action) {
  errno = ENOSYS;
  logErrnoFailure(action);
}

void logLikelyCause(const char *text) { logPrintf(LOG_WARNING, "possible cause: %s", text); }

void logBacktrace(const char *text) { logPrintf(LOG_DEBUG, "backtrace: %s", text); }

void logCurrentBacktrace() { logBacktrace("not supported"); }
