// Long presses: a key held past the long-press time issues its long-press
// command from an alarm, and a repeatable one goes on at the auto-repeat
// interval until the key is released.
#include "core/loop/alarm.h"
#include "tables/key/key_events_private.h"
#include "tables/preferences/preferences.h"

namespace {

constexpr int preferenceTimeUnit = 10;  // milliseconds

void handleLongPressAlarm(const AlarmNotice *notice) {
  auto table = static_cast<KeyTable *>(notice->data);
  freeHandle(table->longPressAlarm);
  table->longPressAlarm = nullptr;

  logKeyEvent(table, table->longPressAction, table->longPressContext, table->longPressKey, table->longPressCommand);

  if (table->longPressRepeat) {
    table->longPressAction = "repeat";
    addAlarmIn(&table->longPressAlarm, prefs.autorepeatInterval * preferenceTimeUnit, handleLongPressAlarm, table);
  }

  // The key's release now issues nothing.
  table->releaseCommand = 0;
  issueKeyCommand(table, table->longPressCommand);
}

}  // namespace

void armLongPress(KeyTable *table, int command, bool repeat, unsigned context, const KeyValue &key) {
  table->longPressCommand = command;
  table->longPressRepeat = repeat;
  table->longPressAction = "long";
  table->longPressContext = static_cast<uint8_t>(context);
  table->longPressKey = key;
  addAlarmIn(&table->longPressAlarm, prefs.longPressTime * preferenceTimeUnit, handleLongPressAlarm, table);
}

void resetLongPress(KeyTable *table) {
  table->releaseCommand = 0;
  if (table->longPressAlarm) {
    cancelHandle(table->longPressAlarm);
    table->longPressAlarm = nullptr;
  }
  table->longPressCommand = 0;
  table->longPressRepeat = false;
  table->longPressAction = nullptr;
  table->longPressContext = KEY_CONTEXT_DEFAULT;
  table->longPressKey = {0, KEY_NUMBER_ANY};
}
