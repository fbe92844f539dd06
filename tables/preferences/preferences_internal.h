#pragma once
// What the preferences sources share among themselves.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/owned.h"
#include "core/replace_file.h"
#include "tables/preferences/preferences.h"

// Where a row's bytes lie in the record.
inline size_t preferenceOffset(const PreferenceRow *row) {
  return static_cast<size_t>(row->setting - reinterpret_cast<unsigned char *>(&prefs));
}

inline size_t preferenceSize(const PreferenceRow *row) { return row->count ? row->count : 1; }

// The value's name when the row has one for it, else null.
inline const char *preferenceValueName(const PreferenceRow *row, unsigned char value) {
  const PreferenceStringTable *names = row->valueNames;
  if (!names || value >= names->count) return nullptr;
  return names->table[value];
}

// The record in text form, every row in table order with its comment line.
// 1 when every write succeeded; else 0 with errno from the failing write.
bool writePreferenceLines(FILE *stream);

// A binary file's first bytes (at most PREFERENCES_SIZE) become the record,
// then it is brought up to the current version.
void applyBinaryPreferences(const unsigned char *bytes, size_t count);

// Saving replaces the file that the data-file opener would read (an
// override copy when there is one) through a temporary and a rename; a
// directory that cannot be written sends the file to the primary override
// directory.
class PreferencesOutput {
 public:
  // Chooses the file and opens the stream to write it. Failures are logged.
  bool open(const char *path);
  FILE *stream() const { return replacement_.stream(); }
  // Flushes, closes and puts the file in place; false with errno set.
  bool commit() { return replacement_.commit(); }

 private:
  bool openIn(std::string target);

  FileReplacement replacement_;
};
