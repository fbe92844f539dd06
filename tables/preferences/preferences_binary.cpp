// The binary form: the raw record, possibly short, possibly written by an
// older version, brought up to the current one step by step.
#include <cstring>

#include "tables/preferences/preferences.h"
#include "tables/preferences/preferences_internal.h"

namespace {

// A time that an older version counted in units of 40 ms.
void quadruple(unsigned char &time) { time = static_cast<unsigned char>(time * 4); }

void upgradeFrom0() {
  prefs.pcmVolume = 70;
  prefs.midiVolume = 70;
  prefs.fmVolume = 70;
}

void upgradeFrom1() {
  prefs.sayLineMode = SAY_LINE_MODE_IMMEDIATE;
  prefs.autospeak = 0;
}

void upgradeFrom2() {
  prefs.autorepeat = 1;
  prefs.longPressTime = 50;
  prefs.autorepeatInterval = 10;

  quadruple(prefs.screenCursorVisibleTime);
  quadruple(prefs.screenCursorInvisibleTime);
  quadruple(prefs.attributesVisibleTime);
  quadruple(prefs.attributesInvisibleTime);
  quadruple(prefs.capitalsVisibleTime);
  quadruple(prefs.capitalsInvisibleTime);
}

void upgradeFrom3() { prefs.autorepeatPanning = 0; }

void upgradeFrom4() { prefs.touchSensitivity = SENSITIVITY_MEDIUM; }

// Byte 38 held the status style until now.
void upgradeFrom5() { prefs.expandCurrentWord = 1; }

using Upgrade = void (*)();
const Upgrade upgrades[PREFERENCES_VERSION] = {
    upgradeFrom0, upgradeFrom1, upgradeFrom2, upgradeFrom3, upgradeFrom4, upgradeFrom5,
};

}  // namespace

void applyBinaryPreferences(const unsigned char *bytes, size_t count) {
  if (count > sizeof(prefs)) count = sizeof(prefs);
  memset(&prefs, 0, sizeof(prefs));
  memcpy(&prefs, bytes, count);

  for (unsigned index = 0; index < preferenceCount; index += 1) {
    const PreferenceRow *row = &preferenceTable[index];
    if (preferenceOffset(row) + preferenceSize(row) > count) resetPreference(row);
  }

  if (count > PREFERENCES_STATUS_FIELDS_END) {
    statusFieldsSet = 1;
  } else {
    setStatusFieldsForStyle(prefs.expandCurrentWord);
  }

  while (prefs.version < PREFERENCES_VERSION) {
    upgrades[prefs.version]();
    prefs.version += 1;
  }
}
