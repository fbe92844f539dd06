// Choosing the file a preferences save replaces.
#include <cerrno>
#include <cstring>

#include "core/datafile/datafile.h"
#include "core/directory.h"
#include "core/file_status.h"
#include "core/log.h"
#include "core/path.h"
#include "tables/preferences/preferences_internal.h"

// Picks the file that a save replaces and opens the stream for it. An override copy is preferred
// to the given path; openIn then resolves that target, sees to its directory and starts the
// replacement. Only EACCES or EROFS leads to a second try, under the same file name in the primary
// override directory.
bool PreferencesOutput::openIn(std::string target) {
  if (!resolveReplacementTarget(target)) return false;
  OwnedText directory(getPathDirectory(target.c_str()));
  if (!directory) return false;
  // A target that exists already has its directory, so one is made only for a new file.
  if (!testPath(target.c_str()) && !ensureDirectory(directory.get())) return false;
  return replacement_.open(target.c_str()) != nullptr;
}

bool PreferencesOutput::open(const char *path) {
  OwnedText overrideCopy(findDataFileOverride(path, nullptr));
  std::string target = overrideCopy ? overrideCopy.get() : path;
  if (openIn(target)) return true;

  // Like the data-file opener: a directory that cannot be written sends the
  // file to the primary override directory.
  int error = errno;
  if (error == EACCES || error == EROFS) {
    const char *primary = getPrimaryOverrideDirectory();
    OwnedText alternative(primary ? joinTwoPaths(primary, fileNameOfPath(target.c_str())) : nullptr);
    if (alternative && openIn(alternative.get())) return true;
    if (alternative) {
      error = errno;
      logPrintf(LOG_ERR, "cannot open file: %s: %s", target.c_str(), strerror(error));
      errno = error;
      return false;
    }
  }
  // Calls since the first try may have changed errno, so its error is put back here and again
  // after logging.
  errno = error;
  if (!logRefusingDirectory(replacement_))
    logPrintf(LOG_ERR, "cannot open file: %s: %s", target.c_str(), strerror(error));
  errno = error;
  return false;
}
