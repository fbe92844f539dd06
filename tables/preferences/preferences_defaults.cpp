// Resetting the record, or one setting of it, to the built-in defaults.
#include <cstring>

#include "tables/preferences/preferences.h"
#include "tables/preferences/preferences_internal.h"

void resetPreference(const PreferenceRow *row) {
  memset(row->setting, row->defaultValue, preferenceSize(row));
  if (row->encountered) *row->encountered = 0;
}

void loadDefaultPreferences(void) {
  memset(&prefs, 0, sizeof(prefs));
  prefs.magic[0] = PREFERENCES_MAGIC_0;
  prefs.magic[1] = PREFERENCES_MAGIC_1;
  prefs.version = PREFERENCES_VERSION;

  for (unsigned index = 0; index < preferenceCount; index += 1) resetPreference(&preferenceTable[index]);
}
