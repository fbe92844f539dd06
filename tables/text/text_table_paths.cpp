// Where text tables live and which one the locale asks for.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/charset.h"
#include "core/file_status.h"
#include "core/log.h"
#include "core/path.h"
#include "tables/text/text_table.h"

namespace {

// Turns table names into file paths and picks a table name from the locale. The locale name is
// tried first with its territory and then as the bare language, and a name is returned only if its
// file exists. Null therefore covers a plain C locale, no matching file and a failed allocation
// alike.
constexpr const char *textTableExtension = ".ttb";
constexpr const char *textTableSubdirectory = "Text";

char *copyName(const std::string &name) {
  char *copy = strdup(name.c_str());
  if (!copy) logOutOfMemory();
  return copy;
}

}  // namespace

char *textTablePath(const char *directory, const char *name) {
  return makeTablePath(directory, textTableSubdirectory, name, textTableExtension);
}

char *ensureTextTableExtension(const char *name) { return addMissingExtension(name, textTableExtension); }

bool textTableExists(const char *directory, const char *name) {
  char *path = textTablePath(directory, name);
  if (!path) return false;
  logPrintf(LOG_DEBUG, "checking for text table: %s", path);
  const bool exists = isRegularFile(path);
  std::free(path);
  return exists;
}

char *localeTextTableName(const char *directory) {
  char *locale = queryLocaleName();
  if (!locale) return nullptr;
  // Cuts the encoding and modifier, so "de_AT.UTF-8" becomes "de_AT". The string copies the
  // characters, which lets the locale be freed next.
  std::string name(locale, std::strcspn(locale, ".@"));
  std::free(locale);

  if (isPlainCLocale(name.c_str())) return nullptr;
  if (textTableExists(directory, name.c_str())) return copyName(name);

  const size_t underscore = name.find('_');
  if (underscore == std::string::npos) return nullptr;
  // "de_AT" is shortened to "de" for the second and last try.
  name.resize(underscore);
  if (textTableExists(directory, name.c_str())) return copyName(name);
  return nullptr;
}
