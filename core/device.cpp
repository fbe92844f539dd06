/*
 * Resolves device names to paths below a device directory and tests the qualifier and number parts
 * of identifiers. pickDeviceName builds its candidate paths through devicePathFor, which asks
 * getDeviceDirectory for the directory. The first request searches the environment and keeps the
 * answer in one shared record, reused until resetDeviceDirectory clears it.
 */
#include "core/device.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/file_status.h"
#include "core/log.h"
#include "core/path.h"
#include "core/strings.h"

namespace {

// Device names stand below this directory unless a variable moves its root.
constexpr const char *builtinDeviceDirectory = "/dev";
constexpr const char *const deviceDirectoryVariables[] = {"DTDEVROOT", "UTDEVROOT"};

struct DeviceDirectory {
  bool known = false;
  std::string path;
};

DeviceDirectory deviceDirectory;

bool isAsciiLetter(char character) {
  return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

// With DTDEVROOT set to /tmp/root the candidate is /tmp/root/dev. An unset or empty variable, or a
// candidate that is no directory, passes the search on to the next variable.
std::string findDeviceDirectory() {
  for (const char *variable : deviceDirectoryVariables) {
    const char *root = getenv(variable);
    if (!root || !*root) continue;

    std::string candidate = std::string(root) + builtinDeviceDirectory;
    if (isDirectory(candidate.c_str())) return candidate;

    if (errno != ENOENT) {
      logPrintf(LOG_ERR, "device directory error: %s (%s): %s", candidate.c_str(), variable, strerror(errno));
    }
  }
  return builtinDeviceDirectory;
}

}  // namespace

// When the text before the colon abbreviates qualifier, identifier moves past the colon; on false
// it stays put. A null qualifier accepts anything with a colon and moves nothing.
bool stripQualifier(const char **identifier, const char *qualifier) {
  const char *colon = strchr(*identifier, ':');
  if (!colon) return false;
  if (!qualifier) return true;

  size_t length = colon - *identifier;
  if (!length || !isAbbreviationOf(*identifier, length, qualifier)) return false;

  *identifier = colon + 1;
  return true;
}

bool isUnqualified(const char *identifier) { return !strchr(identifier, ':'); }

// Only the text before the first colon counts. A null prefix stands for the leading run of ASCII
// letters, so ttyS12 leaves 12 to check; a name with nothing after the prefix passes too.
bool isNumberedDeviceName(const char *name, const char *prefix) {
  std::string_view text = name;
  text = text.substr(0, text.find(':'));
  if (text.empty()) return false;

  size_t digits;
  if (prefix) {
    size_t length = strlen(prefix);
    // The length test keeps the substr below from starting past the end when the prefix reaches
    // beyond the colon.
    if (!length || !startsWithIgnoringCase(name, prefix) || length > text.size()) return false;
    digits = length;
  } else {
    digits = 0;
    while (digits < text.size() && isAsciiLetter(text[digits])) digits += 1;
    if (!digits) return false;
  }

  for (char character : text.substr(digits)) {
    if (character < '0' || character > '9') return false;
  }
  return true;
}

// The pointer is good until resetDeviceDirectory clears the path; changes to the environment go
// unseen until then.
const char *getDeviceDirectory() {
  if (!deviceDirectory.known) {
    deviceDirectory.path = findDeviceDirectory();
    deviceDirectory.known = true;
    logPrintf(LOG_DEBUG, "device directory: %s", deviceDirectory.path.c_str());
  }
  return deviceDirectory.path.c_str();
}

void resetDeviceDirectory() {
  deviceDirectory.known = false;
  deviceDirectory.path.clear();
}

char *devicePathFor(const char *name) { return joinTwoPaths(getDeviceDirectory(), name); }

// Returns one of the pointers in names, not a copy, and the device may not exist: if the first
// name is missing and the second is refused with EACCES, the second is returned.
const char *pickDeviceName(const char *const *names, const char *description) {
  if (!names || !*names) {
    logPrintf(LOG_ERR, "%s device names not defined", description);
    return nullptr;
  }

  const char *inaccessible = nullptr;
  for (const char *const *name = names; *name; name += 1) {
    char *path = devicePathFor(*name);
    if (!path) return nullptr;

    logPrintf(LOG_DEBUG, "checking %s device: %s", description, path);
    bool exists = testPath(path);
    if (!exists) {
      int error = errno;
      logPrintf(LOG_DEBUG, "%s device access error: %s: %s", description, path, strerror(error));
      if (error != ENOENT && !inaccessible) inaccessible = *name;
    }
    free(path);

    if (exists) {
      logPrintf(LOG_INFO, "%s device: %s", description, *name);
      return *name;
    }
  }

  // Nothing exists: a name that is there but refused us says more than one
  // that is missing.
  return inaccessible ? inaccessible : names[0];
}
