// The text form: one line per setting, its name and then its value words.
#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "core/parse.h"
#include "tables/preferences/preferences.h"
#include "tables/preferences/preferences_internal.h"

namespace {

// Translates between the record and lines made of a setting's name and its values. The reader
// splits each line in place, finds the row by name and stores through the row's pointer; bad input
// is logged and passed over, so the remaining lines still load. The writer walks the table and
// puts a comment line before each setting, which the reader skips by its '#'. Both directions use
// the row's value names.
constexpr const char *wordDelimiters = " \t";

// A number from 0 to 255 in any base the number parser knows, else one of
// the row's value names, matched exactly.
bool parsePreferenceValue(const PreferenceRow *row, const char *word, unsigned char *value) {
  static const int minimum = 0;
  static const int maximum = 0xFF;

  int number;
  // Numbers are tried before names and are not held to the number of names: for a row with three
  // names, "7" is stored as 7.
  if (parseBoundedInteger(&number, word, &minimum, &maximum)) {
    *value = static_cast<unsigned char>(number);
    return true;
  }

  if (const PreferenceStringTable *names = row->valueNames) {
    for (unsigned char index = 0; index < names->count; index += 1) {
      if (strcmp(word, names->table[index]) == 0) {
        *value = index;
        return true;
      }
    }
  }
  return false;
}

void warnInvalidSetting(const char *name, const char *word) {
  logPrintf(LOG_WARNING, "invalid preference setting: %s %s", name, word);
}

}  // namespace

int processPreferenceLine(char *line, void *) {
  char *position;
  const char *name = strtok_r(line, wordDelimiters, &position);
  // Leading blanks and tabs are skipped by the split, so an indented '#' still starts a comment,
  // and a line of nothing but blanks gives no name.
  if (!name || *name == '#') return 1;

  const PreferenceRow *row = findPreference(name);
  if (!row) {
    logPrintf(LOG_WARNING, "unknown preference: %s", name);
    return 1;
  }
  // Marked before the values are looked at, so a line with the name alone also counts as given.
  if (row->encountered) *row->encountered = 1;

  if (row->count == 0) {
    const char *word = strtok_r(nullptr, wordDelimiters, &position);
    if (!word) {
      logPrintf(LOG_WARNING, "missing preference setting: %s", name);
    } else if (!parsePreferenceValue(row, word, row->setting)) {
      warnInvalidSetting(name, word);
    }
    return 1;
  }

  // An array ends at its first missing or invalid element; what lies beyond
  // that end is left as it was.
  for (unsigned index = 0; index < row->count; index += 1) {
    const char *word = strtok_r(nullptr, wordDelimiters, &position);
    if (word && parsePreferenceValue(row, word, &row->setting[index])) continue;

    // The 0 ends the list here. In a ten-byte row, "5 3 oops" stores 5, 3 and 0, then warns about
    // "oops"; ten good values leave no room for a 0 and need none.
    row->setting[index] = 0;
    if (word) warnInvalidSetting(name, word);
    break;
  }
  return 1;
}

namespace {

bool writeValue(FILE *stream, const PreferenceRow *row, unsigned char value) {
  // A value beyond the names is written as a number, so 9 in a row with four names becomes "9",
  // which the reader accepts.
  if (const char *name = preferenceValueName(row, value)) return fputs(name, stream) != EOF;
  return fprintf(stream, "%u", value) >= 0;
}

// "# name[count]: default {names}"
bool writeComment(FILE *stream, const PreferenceRow *row) {
  if (fprintf(stream, "\n%c %s", '#', row->name) < 0) return false;
  if (row->count && fprintf(stream, "[%u]", row->count) < 0) return false;
  if (fputs(": ", stream) == EOF) return false;
  if (!writeValue(stream, row, row->defaultValue)) return false;

  if (const PreferenceStringTable *names = row->valueNames) {
    if (fputs(" {", stream) == EOF) return false;
    for (unsigned char index = 0; index < names->count; index += 1) {
      if (index && fputc(' ', stream) == EOF) return false;
      if (fputs(names->table[index], stream) == EOF) return false;
    }
    if (fputc('}', stream) == EOF) return false;
  }
  return fputc('\n', stream) != EOF;
}

bool writeSetting(FILE *stream, const PreferenceRow *row) {
  if (fputs(row->name, stream) == EOF) return false;

  unsigned count = row->count ? row->count : 1;
  for (unsigned index = 0; index < count; index += 1) {
    unsigned char value = row->setting[index];
    // In an array 0 is the end mark and is not written; an empty list leaves just the name, which
    // reads back as empty. For a single byte 0 is an ordinary value.
    if (row->count && value == 0) break;
    if (fputc(' ', stream) == EOF) return false;
    if (!writeValue(stream, row, value)) return false;
  }
  return fputc('\n', stream) != EOF;
}

}  // namespace

bool writePreferenceLines(FILE *stream) {
  // Cleared so that an error from earlier work is not reported as this write's;
  // savePreferencesFile turns a remaining 0 into EIO.
  errno = 0;
  if (fprintf(stream, "%c %s Preferences File\n", '#', "VORNIX") < 0) return false;

  for (unsigned index = 0; index < preferenceCount; index += 1) {
    const PreferenceRow *row = &preferenceTable[index];
    if (!writeComment(stream, row) || !writeSetting(stream, row)) return false;
  }
  return true;
}
