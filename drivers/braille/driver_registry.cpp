// Which braille drivers the system has, and the identity lines of the
// drivers linked into the program.
#include <cstring>

#include "drivers/braille/driver_loader.h"

const char brailleDriverCodes[] =
    "al at bc bd bl bm bn cb ce ec eu fs hd hm ht hw ir lt mb md mm mn mt np pg pm sk tn ts tt vd vo vs";

namespace {

// Whether code is a whole blank-separated word of list.
bool isListedWord(const char *list, const char *code) {
  // A blank inside the code would match across two words.
  if (!code || !*code || std::strchr(code, ' ')) return false;
  const size_t length = std::strlen(code);
  for (const char *word = std::strstr(list, code); word; word = std::strstr(word + 1, code)) {
    const bool starts = word == list || word[-1] == ' ';
    const bool ends = word[length] == '\0' || word[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

bool haveBrailleDriver(const char *code) {
  if (!code) return false;
  if (builtInBrailleDrivers[0].driver) {
    for (const DriverEntry *entry = builtInBrailleDrivers; entry->driver; ++entry) {
      if (isDriverCode(code, entry->definition)) return true;
    }
    return false;
  }
  return isListedWord(brailleDriverCodes, code);
}

const char *soleBrailleDriverCode() {
  const DriverEntry *entries = builtInBrailleDrivers;
  if (entries[0].driver && !entries[1].driver) return entries[0].definition->code;
  return nullptr;
}

void logBrailleDriverIdentity(const DriverIdentity *definition, int full) {
  logDriverIdentity("Braille", definition, full);
}

void logBuiltInBrailleDrivers(int full) {
  for (const DriverEntry *entry = builtInBrailleDrivers; entry->driver; ++entry) {
    logBrailleDriverIdentity(entry->definition, full);
  }
}
