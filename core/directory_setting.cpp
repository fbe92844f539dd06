// Directory settings: a directory path kept by a variable (not owned) and
// created on demand when it is asked for.
#include "core/directory.h"
#include "core/path.h"

// Stores the pointer itself, so the text must outlive the setting; nothing is checked or created
// yet.
void setDirectorySetting(DirectorySetting *setting, const char *path) { *setting = path; }

// Checks the directory on each call, so one removed in the meantime is created again. An unset or
// empty path, or one that cannot be created, gives null.
const char *getDirectorySetting(DirectorySetting *setting) {
  const char *path = *setting;
  if (path && *path && ensureDirectory(path)) return path;
  return nullptr;
}

// Null when the directory is unavailable; otherwise the caller frees the joined path.
char *makeDirectorySettingPath(DirectorySetting *setting, const char *name) {
  const char *directory = getDirectorySetting(setting);
  return directory ? joinTwoPaths(directory, name) : nullptr;
}

namespace {

DirectorySetting writableDirectory = nullptr;
DirectorySetting preferencesDirectory = nullptr;

}  // namespace

void setWritableDirectory(const char *path) { setDirectorySetting(&writableDirectory, path); }
const char *getWritableDirectory() { return getDirectorySetting(&writableDirectory); }
char *makeWritablePath(const char *name) { return makeDirectorySettingPath(&writableDirectory, name); }

void setPreferencesDirectory(const char *path) { setDirectorySetting(&preferencesDirectory, path); }
const char *getPreferencesDirectory() { return getDirectorySetting(&preferencesDirectory); }
char *makePreferencesDirectoryPath(const char *name) { return makeDirectorySettingPath(&preferencesDirectory, name); }
