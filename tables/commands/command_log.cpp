// Debug log lines for the commands that the system carries out.
#include "core/log.h"
#include "tables/commands/command_table.h"

namespace {

constexpr size_t commandTextSize = 0x100;

}  // namespace

void logCommand(int code) {
  char text[commandTextSize];
  formatCommandCode(text, sizeof(text), code);
  logPrintf(LOG_DEBUG, "command: %s", text);
}

void logTransformedCommand(int oldCode, int newCode) {
  char oldText[commandTextSize];
  char newText[commandTextSize];
  formatCommandCode(oldText, sizeof(oldText), oldCode);
  formatCommandCode(newText, sizeof(newText), newCode);
  logPrintf(LOG_DEBUG, "command: %s -> %s", oldText, newText);
}
