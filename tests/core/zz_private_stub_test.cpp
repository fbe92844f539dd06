// Temporary stand-ins until logging and program land. Weak, so that the real
// definitions take over as soon as the core library provides them.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "core/log.h"
#include "core/program.h"

__attribute__((weak)) void logPrintf(int level, const char *format, ...) {
  if (level > 5) return;
  int saved = errno;
  va_list arguments;
  va_start(arguments, format);
  vfprintf(stderr, format, arguments);
  va_end(arguments);
  fputc('\n', stderr);
  errno = saved;
}
__attribute__((weak)) void logSystemError(int code, const char *action) { logPrintf(LOG_ERR, "%s error %d: %s.", action, code, strerror(code)); }
__attribute__((weak)) void logErrnoFailure(const char *action) { logSystemError(errno, action); }
__attribute__((weak)) void logOutOfMemory() { logErrnoFailure("malloc"); }

namespace {
struct Action { Action *next; ExitHandler handler; void *data; };
Action *actions = nullptr;
}
__attribute__((weak)) void addExitAction(const char *name, ExitHandler handler, void *data) {
  actions = new Action{actions, handler, data};
}
__attribute__((weak)) void runExitActions() {
  while (Action *action = actions) { actions = action->next; action->handler(action->data); delete action; }
}
