#pragma once
// Directories: creating them, the working and home directories, the
// directory settings (writable, preferences) and the override directories.

int createDirectory(const char *path);
bool ensureDirectory(const char *path);
char *getWorkingDirectory();
int setWorkingDirectory(const char *path);
char *getHomeDirectory();

using DirectorySetting = const char *;
void setDirectorySetting(DirectorySetting *setting, const char *path);
const char *getDirectorySetting(DirectorySetting *setting);
char *makeDirectorySettingPath(DirectorySetting *setting, const char *name);

void setWritableDirectory(const char *path);
const char *getWritableDirectory();
char *makeWritablePath(const char *name);

void setPreferencesDirectory(const char *path);
const char *getPreferencesDirectory();
char *makePreferencesDirectoryPath(const char *name);

const char *const *getOverrideDirectories();
const char *getPrimaryOverrideDirectory();
// Tests build the list anew for another environment.
void resetOverrideDirectories();
