#include <cstdlib>
#include <cstring>
#include <new>

#include "core/log.h"
#include "core/program.h"

namespace {

struct ExitAction {
  ExitAction *next;
  char *name;  // own copy; null when it could not be made
  ExitHandler handler;
  void *data;
};

// Newest first. A plain pointer, so the list is still valid however late the
// system library runs the exit functions.
ExitAction *exitActions = nullptr;

}  // namespace

void addExitAction(const char *name, ExitHandler handler, void *data) {
  ExitAction *action = new (std::nothrow) ExitAction{exitActions, name ? strdup(name) : nullptr, handler, data};
  if (!action) {
    logOutOfMemory();
    return;
  }
  exitActions = action;
  logPrintf(LOG_DEBUG, "program exit event added: %s", action->name ? action->name : "unknown");
}

void freePointerVariable(void **variable) {
  if (*variable) {
    free(*variable);
    *variable = nullptr;
  }
}

namespace {

void freePointerVariableAction(void *data) { freePointerVariable(static_cast<void **>(data)); }

}  // namespace

void freeAtExit(const char *name, void **variable) { addExitAction(name, freePointerVariableAction, variable); }

void runExitActions() {
  logPrintf(LOG_DEBUG, "stopping program components");

  // The head is unlinked before its handler runs, so an action that a handler
  // registers becomes the new head and runs next.
  while (ExitAction *action = exitActions) {
    exitActions = action->next;
    logPrintf(LOG_DEBUG, "stopping program component: %s", action->name ? action->name : "unknown");
    if (action->handler) action->handler(action->data);
    free(action->name);
    delete action;
  }

  logPrintf(LOG_DEBUG, "stopped program components");
  popLogPrefix();
}
