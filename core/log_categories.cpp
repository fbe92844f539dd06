/*
 * Holds one on/off byte per log category and the table that describes the categories. Lookups by
 * number share one range check, while setLogCategory goes from text to number and changes the
 * switches that logFormatted consults.
 */
#include <strings.h>

#include <cstring>

#include "core/log.h"

unsigned char logCategoryFlags[LOG_CATEGORY_COUNT] = {};

namespace {

// Rows are matched to the LogCategory values by position alone, so reordering either side would
// mislabel messages.
const LogCategoryRow logCategoryTable[LOG_CATEGORY_COUNT] = {
    {"ingio", "Generic Input", "generic input"},
    {"inpkts", "Input Packets", "input packet"},
    {"outpkts", "Output Packets", "output packet"},
    {"brlkeys", "Braille Key Events", "braille key"},
    {"kbdkeys", "Keyboard Key Events", "keyboard key"},
    {"csrtrk", "Cursor Tracking", "cursor tracking"},
    {"csrrtg", "Cursor Routing", "cursor routing"},
    {"update", "Update Events", "update"},
    {"speech", "Speech Events", "speech"},
    {"async", "Async Events", "async"},
    {"server", "Server Events", "server"},
    {"serial", "Serial I/O", "serial"},
    {"usb", "USB I/O", "USB"},
    {"bluetooth", "Bluetooth I/O", "Bluetooth"},
    {"brldrv", "Braille Driver Events", "braille driver"},
    {"spkdrv", "Speech Driver Events", "speech driver"},
    {"scrdrv", "Screen Driver Events", "screen driver"},
};

}  // namespace

// The unsigned parameter turns a negative number into a huge one, so a single comparison rejects
// both ends.
const LogCategoryRow *getLogCategoryRow(unsigned number) {
  return number < LOG_CATEGORY_COUNT ? &logCategoryTable[number] : nullptr;
}

// An unknown number gives an empty string, not null, so the result can be printed directly.
const char *getLogCategoryName(unsigned number) {
  const LogCategoryRow *row = getLogCategoryRow(number);
  return row ? row->name : "";
}

const char *getLogCategoryTitle(unsigned number) {
  const LogCategoryRow *row = getLogCategoryRow(number);
  return row ? row->title : "";
}

void disableAllLogCategories() { memset(logCategoryFlags, 0, sizeof(logCategoryFlags)); }

// Case is ignored and a leading minus switches off: "USB" sets one switch, "-usb" clears it and
// "-all" clears them all. Null, a lone "-" or an unknown name returns false and changes nothing.
bool setLogCategory(const char *text) {
  if (!text) return false;
  unsigned char state = 1;
  if (*text == '-') {
    state = 0;
    text += 1;
  }

  if (strcasecmp(text, "all") == 0) {
    // Filling by bytes works because each switch is a single unsigned char.
    memset(logCategoryFlags, state, sizeof(logCategoryFlags));
    return true;
  }

  for (unsigned number = 0; number < LOG_CATEGORY_COUNT; number += 1) {
    if (strcasecmp(text, logCategoryTable[number].name) == 0) {
      logCategoryFlags[number] = state;
      return true;
    }
  }
  return false;
}
