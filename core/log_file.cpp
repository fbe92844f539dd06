/*
 * Appends time-stamped records to one open stream and drops them while none is open. Opening a
 * path closes the earlier file first, so at most one is held.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/directory.h"
#include "core/log.h"
#include "core/log_internal.h"
#include "core/thread_name.h"
#include "core/timing.h"

namespace {

FILE *logFile = nullptr;

}  // namespace

void writeLogFileRecord(const char *message, int length) {
  if (!logFile) return;

  TimeStamp now;
  readClock(&now);
  char stamp[32];
  size_t stampLength = formatSeconds(stamp, sizeof(stamp), "%Y-%m-%d@%H:%M:%S", now.seconds);
  // The fraction is cut to whole milliseconds: 45678901 nanoseconds print as ".045".
  fprintf(logFile, "%.*s.%03u ", static_cast<int>(stampLength), stamp,
          static_cast<unsigned>(now.nanoseconds / 1000000));

  char threadName[64];
  if (getThreadName(threadName, sizeof(threadName)) > 0) fprintf(logFile, "[%s] ", threadName);

  fwrite(message, 1, static_cast<size_t>(length), logFile);
  fputc('\n', logFile);
  // Flushed per record, so a crash does not lose finished records in the stream's buffer.
  fflush(logFile);
}

void closeLogFile() {
  if (logFile) {
    fclose(logFile);
    logFile = nullptr;
  }
}

void openLogFile(const char *path) {
  closeLogFile();
  if (!path) return;
  // Mode "w" empties an existing file. If opening fails, the warning can reach standard error
  // only.
  logFile = fopen(path, "w");
  if (!logFile) logPrintf(LOG_WARNING, "cannot open log file: %s: %s", path, strerror(errno));
}

void openSystemLogOutput() {
  // A log file that is already open takes precedence over the default one.
  if (logFile) return;
  if (char *path = makeWritablePath("vornix.log")) {
    openLogFile(path);
    free(path);
  }
}

void closeSystemLogOutput() { closeLogFile(); }
