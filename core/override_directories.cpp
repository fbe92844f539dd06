// The override directories: where data files are looked for before their
// own location, built from the XDG variables and the home directory once
// per run.
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/allocated_path.h"
#include "core/directory.h"
#include "core/log.h"
#include "core/owned.h"
#include "core/path.h"
#include "core/strings.h"

using file_layer::AllocatedText;

namespace {

// The pointers in list refer to the characters held by the strings in paths, so paths must not
// change once list has been filled.
struct OverrideDirectories {
  bool computed = false;
  bool available = false;
  std::vector<std::string> paths;
  // The NULL-terminated view handed to callers, pointing into paths.
  std::vector<const char *> list;
};

OverrideDirectories overrideDirectories;

const char *nonEmptyVariable(const char *name) {
  const char *value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Copies the text into paths and frees the original on return. A null entry, as a failed join
// leaves, gives false, and the caller then abandons the whole build instead of handing out a
// shortened list.
bool addEntry(std::vector<std::string> &paths, AllocatedText entry) {
  if (!entry) return false;
  logPrintf(LOG_INFO, "Override Directory: %s", entry.get());
  paths.emplace_back(entry.get());
  return true;
}

AllocatedText joinEntry(const char *base, const char *name) { return AllocatedText(joinTwoPaths(base, name)); }

// Appends in search order. With HOME=/home/u and both XDG variables unset or empty, the result is
// /home/u/.config/vornix, /etc/xdg/vornix, /home/u/.vornix.
bool buildOverrideDirectories(std::vector<std::string> &paths) {
  const char *configurationDirectories = nonEmptyVariable("XDG_CONFIG_DIRS");
  if (!configurationDirectories) configurationDirectories = "/etc/xdg";

  int baseCount = 0;
  OwnedStringArray bases(splitText(configurationDirectories, ':', &baseCount));
  if (!bases) return false;

  const char *home = nonEmptyVariable("HOME");

  if (const char *configurationHome = nonEmptyVariable("XDG_CONFIG_HOME")) {
    if (!addEntry(paths, joinEntry(configurationHome, "vornix"))) return false;
  } else if (home) {
    const char *const components[] = {home, ".config", "vornix"};
    if (!addEntry(paths, AllocatedText(joinPathComponents(components, 3)))) return false;
  } else {
    // Element 0 always stands for the primary directory, even when there is none.
    paths.emplace_back();
  }

  for (int index = 0; index < baseCount; index += 1) {
    const char *base = bases.get()[index];
    // Joining drops empty components, so an empty base would yield plain vornix, relative to the
    // working directory.
    if (!*base) continue;
    if (!addEntry(paths, joinEntry(base, "vornix"))) return false;
  }

  if (home) return addEntry(paths, joinEntry(home, ".vornix"));

  AllocatedText workingDirectory(getWorkingDirectory());
  if (!workingDirectory) return false;
  return addEntry(paths, joinEntry(workingDirectory.get(), ".vornix"));
}

}  // namespace

const char *const *getOverrideDirectories() {
  OverrideDirectories &directories = overrideDirectories;

  if (!directories.computed) {
    // Set before the build is tried, so a failure is remembered too and later calls return null
    // without another attempt until a reset.
    directories.computed = true;
    try {
      std::vector<std::string> paths;
      if (buildOverrideDirectories(paths)) {
        // The pointers are taken only after the move, from the strings in their final place.
        directories.paths = std::move(paths);
        for (const std::string &path : directories.paths) directories.list.push_back(path.c_str());
        directories.list.push_back(nullptr);
        directories.available = true;
      }
    } catch (const std::bad_alloc &) {
      logOutOfMemory();
    }
  }

  if (!directories.available) {
    logPrintf(LOG_WARNING, "no override directories");
    return nullptr;
  }
  return directories.list.data();
}

const char *getPrimaryOverrideDirectory() {
  const char *const *directories = getOverrideDirectories();
  if (!directories) return nullptr;

  // Element 0 exists whenever the build succeeded; it is empty when neither XDG_CONFIG_HOME nor
  // HOME gave a primary directory.
  if (!*directories[0]) {
    logPrintf(LOG_WARNING, "no primary override directory");
    return nullptr;
  }
  return directories[0];
}

// Destroys the strings, so pointers handed out earlier become invalid; the next request reads the
// environment again.
void resetOverrideDirectories() { overrideDirectories = OverrideDirectories(); }
