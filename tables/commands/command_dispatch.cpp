// Offering one command to the handlers of the current environment, after
// the swaps that the skipping preferences ask for.
#include "core/log.h"
#include "tables/commands/command_queue_private.h"
#include "tables/commands/command_table.h"
#include "tables/preferences/preferences.h"

namespace {

// Exchanges one pair of codes, keeping the flags above the low 16 bits.
int swapCommands(int command, int first, int second) {
  const int code = command & COMMAND_CODE_MASK;
  const int rest = command & ~COMMAND_CODE_MASK;
  if (code == first) return rest | second;
  if (code == second) return rest | first;
  return command;
}

int applyPreferenceSwaps(int command) {
  if (prefs.skipIdenticalLines) {
    command = swapCommands(command, CMD_LNUP, CMD_PRDIFLN);
    command = swapCommands(command, CMD_LNDN, CMD_NXDIFLN);
  }
  if (prefs.skipBlankBrailleWindows) {
    command = swapCommands(command, CMD_FWINLT, CMD_FWINLTSKIP);
    command = swapCommands(command, CMD_FWINRT, CMD_FWINRTSKIP);
  }
  return command;
}

// The handler below, past any that were popped while the one just asked
// ran (popping goes from the top, so they follow each other).
const CommandHandler *nextLiveHandler(const CommandHandler *handler) {
  const CommandHandler *next = handler->next;
  while (next && isPoppedCommandHandler(next)) next = next->next;
  return next;
}

}  // namespace

int dispatchCommand(int command) {
  const int original = command;
  command = applyPreferenceSwaps(command);
  if (command == original) {
    logCommand(command);
  } else {
    logTransformedCommand(original, command);
  }

  int handled = 0;
  if (CommandEnvironment *environment = currentCommandEnvironment()) {
    beginCommandExecution();
    for (const CommandHandler *handler = environment->handlers; handler; handler = nextLiveHandler(handler)) {
      if (handler->handle(command, handler->data)) {
        handled = 1;
        break;
      }
    }
    endCommandExecution();
  }

  if (!handled) logPrintf(LOG_WARNING, "%s: %04X", "unhandled command", static_cast<unsigned>(command));
  return handled;
}
