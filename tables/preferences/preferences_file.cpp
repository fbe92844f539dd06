// Loading the preferences file in either form, saving it as text, and
// where it lies.
#include <cerrno>
#include <cstring>

#include "core/datafile/datafile.h"
#include "core/directory.h"
#include "core/log.h"
#include "core/path.h"
#include "core/stream.h"
#include "tables/preferences/preferences.h"
#include "tables/preferences/preferences_internal.h"

// Reads a preferences file into the global record and writes that record back as text. Loading
// takes at most 88 bytes, and their count and two magic values choose the form: a binary record
// goes to applyBinaryPreferences, while other content is read again from the start, line by line,
// over fresh defaults. Saving writes through PreferencesOutput, and the new file takes its place
// only at commit.
char *makePreferencesPath(const char *name) {
  if (!name) name = PREFERENCES_FILE_NAME;
  if (getPreferencesDirectory()) return makePreferencesDirectoryPath(name);

  const char *directory = getPrimaryOverrideDirectory();
  return directory ? joinTwoPaths(directory, name) : nullptr;
}

namespace {

bool isBinaryForm(const unsigned char *bytes, size_t count) {
  // The count is part of the test: a file of 39 bytes is text even when it starts with both magic
  // values.
  return count >= PREFERENCES_MINIMUM_BINARY_SIZE && bytes[0] == PREFERENCES_MAGIC_0 && bytes[1] == PREFERENCES_MAGIC_1;
}

// Back to the first line: the same stream when it can seek, else the file
// opened again.
bool restartForText(OwnedStream &stream, const char *path) {
  if (fseek(stream.get(), 0, SEEK_SET) == 0) {
    clearerr(stream.get());
    return true;
  }
  stream.reset(openDataFileStream(path, "r", 1));
  return stream != nullptr;
}

}  // namespace

int loadPreferencesFile(const char *path) {
  OwnedStream stream(openDataFileStream(path, "rb", 1));
  if (!stream) return 0;

  unsigned char bytes[PREFERENCES_SIZE] = {};
  errno = 0;
  size_t count = fread(bytes, 1, sizeof(bytes), stream.get());
  if (ferror(stream.get())) {
    logPrintf(LOG_ERR, "%s: %s: %s", "cannot read preferences file", path, strerror(errno ? errno : EIO));
    return 0;
  }

  if (isBinaryForm(bytes, count)) {
    applyBinaryPreferences(bytes, count);
    return 1;
  }

  if (!restartForText(stream, path)) return 0;
  // Reset only once the text can be read, so a failed reopening leaves the record as it was.
  // Settings the file does not mention keep these defaults.
  loadDefaultPreferences();
  return forEachLine(stream.get(), processPreferenceLine, nullptr);
}

int savePreferencesFile(const char *path) {
  PreferencesOutput output;
  if (!output.open(path)) return 0;

  if (writePreferenceLines(output.stream()) && output.commit()) return 1;

  int error = errno ? errno : EIO;
  logPrintf(LOG_ERR, "%s: %s: %s", "cannot write to preferences file", path, strerror(error));
  return 0;
}
