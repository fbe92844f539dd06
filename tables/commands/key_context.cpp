// Which key context applies now: the top handler's, or what the host's
// screen shows. Kept apart because it needs the host function, which only
// programs that host commands define.
#include "tables/commands/command_queue_private.h"
#include "tables/commands/host_services.h"
#include "tables/key/key_table.h"

int currentKeyContext() {
  if (const CommandEnvironment *environment = currentCommandEnvironment()) {
    if (const CommandHandler *handler = environment->handlers) {
      if (handler->context != KEY_CONTEXT_DEFAULT) return handler->context;
    }
  }
  return currentScreenContext();
}
