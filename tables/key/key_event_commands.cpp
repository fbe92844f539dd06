// What happens to a command that a key gives before it is queued (the
// braille keyboard switch, context switches), which commands repeat while
// their key is held, and the key-event log line.
#include <algorithm>
#include <cstdio>

#include "core/log.h"
#include "tables/commands/command_queue.h"
#include "tables/commands/command_table.h"
#include "tables/key/key_events_private.h"
#include "tables/key/key_table_listing.h"
#include "tables/preferences/preferences.h"

namespace {

constexpr int ALERT_KEYBOARD_DISABLED = CMD_ALERT | 4;
constexpr int ALERT_CONTEXT_TEMPORARY = CMD_ALERT | 9;
constexpr int ALERT_CONTEXT_PERSISTENT = CMD_ALERT | 10;

constexpr size_t keyEventLineSize = 256;

// Only the block is compared, so these commands count whatever their argument is.
bool isKeyboardCommand(int command) {
  const int block = commandBlock(command);
  return block == CMD_PASSKEY || block == CMD_PASSCHAR || block == CMD_PASSDOTS;
}

}  // namespace

bool isRepeatableCommand(int command) {
  // This switch overrules everything below, for a key's own command and for its long-press command
  // alike.
  if (!prefs.autorepeat) return false;

  // Tested by block because the argument varies with the character or dots, which the exact codes
  // in the switch could not match.
  const int block = commandBlock(command);
  if (block == CMD_PASSCHAR || block == CMD_PASSDOTS) return true;

  switch (command & COMMAND_CODE_MASK) {
    case CMD_LNUP:
    case CMD_LNDN:
    case CMD_PRDIFLN:
    case CMD_NXDIFLN:
    case CMD_CHRLT:
    case CMD_CHRRT:
    case CMD_MENU_PREV_ITEM:
    case CMD_MENU_NEXT_ITEM:
    case CMD_MENU_PREV_SETTING:
    case CMD_MENU_NEXT_SETTING:
    case CMD_SPEAK_PREV_CHAR:
    case CMD_SPEAK_NEXT_CHAR:
    case CMD_SPEAK_PREV_WORD:
    case CMD_SPEAK_NEXT_WORD:
    case CMD_SPEAK_PREV_LINE:
    case CMD_SPEAK_NEXT_LINE:
    case CMD_KEY_BACKSPACE:
    case CMD_KEY_CURSOR_LEFT:
    case CMD_KEY_CURSOR_RIGHT:
    case CMD_KEY_CURSOR_UP:
    case CMD_KEY_CURSOR_DOWN:
    case CMD_KEY_PAGE_UP:
    case CMD_KEY_PAGE_DOWN:
    case CMD_KEY_DELETE:
      return true;

    case CMD_FWINLT:
    case CMD_FWINRT:
      // Panning needs its own preference in addition to the general one checked above.
      return prefs.autorepeatPanning;

    default:
      return false;
  }
}

void issueKeyCommand(KeyTable *table, int command) {
  // A null flag pointer leaves the keyboard enabled. When it is off, the alert is queued in place
  // of the typed command.
  if (isKeyboardCommand(command) && table->keyboardEnabledFlag && !*table->keyboardEnabledFlag) {
    command = ALERT_KEYBOARD_DISABLED;
  }

  if (commandBlock(command) == CMD_CONTEXT) {
    // Computed wide: a target past the last context must not wrap round to
    // the menu.
    const unsigned target = static_cast<unsigned>(commandArgument(command)) + KEY_CONTEXT_DEFAULT;
    // With a default context of 2, argument 254 gives 256, which would become 0 in a byte. A
    // target that is out of range changes no context, and the command is queued as it came.
    if (target < table->contextCount) {
      // Takes effect at the next press made with no keys down. That press also resets nextContext
      // to persistentContext, so a temporary context lasts for one round of keys, while a
      // persistent one is stored in both fields.
      table->nextContext = static_cast<uint8_t>(target);
      if (isTemporaryKeyContext(&table->contexts[target], target)) {
        queueCommand(ALERT_CONTEXT_TEMPORARY);
      } else {
        table->persistentContext = static_cast<uint8_t>(target);
        queueCommand(ALERT_CONTEXT_PERSISTENT);
      }
      // The alert is already queued, so the common call below adds only a no-op after it.
      command = CMD_NOOP;
    }
  }

  queueCommand(command);
}

void logKeyEvent(const KeyTable *table, const char *action, unsigned context, const KeyValue &key, int command) {
  if (!table->logKeyEventsFlag || !*table->logKeyEventsFlag) return;

  char line[keyEventLineSize];
  size_t length = 0;
  auto append = [&](const char *format, auto... arguments) {
    if (length >= sizeof(line) - 1) return;
    const int written = snprintf(line + length, sizeof(line) - length, format, arguments...);
    // snprintf returns the length it wanted, not what fitted. At length 250 a text of 20 would
    // give 270, so the length is held at 255 and later appends do nothing.
    if (written > 0) length = std::min(length + static_cast<size_t>(written), sizeof(line) - 1);
  };

  if (table->logLabel) append("%s ", table->logLabel);
  append("key %s: ", action);
  if (length < sizeof(line) - 1) length += formatKeyName(table, line + length, sizeof(line) - length, &key);
  append(" (Ctx:%u Grp:%u Num:%u)", context, unsigned{key.group}, unsigned{key.number});

  // Command 0 is still logged, for example when a press holds its command for the release. A code
  // without a table row shows as "?".
  if (command != -1) {
    const CommandRow *row = lookupCommand(command);
    append(" -> %s (Cmd:%06X)", row ? row->name : "?", static_cast<unsigned>(command));
  }

  logPrintf(categoryLevel, "%s", line);
}
