// Where key tables live: the keyboard tables and the tables of each braille
// driver's models, below the tables directory.
#include <string>

#include "core/path.h"
#include "tables/key/key_table.h"

namespace {

// Builds the paths of key-table files, with one shared extension for all of them. Keyboard and
// input tables differ only in the directories they hand to makeTablePath, which adds the extension
// and joins the parts; the remaining helpers leave both steps to the general path functions.
constexpr const char *keyTableExtension = ".ktb";

char *makeTablePath(const char *const *components, unsigned count, const char *name) {
  const std::string file = std::string(name) + keyTableExtension;
  // Room for three directories and the file name; a longer component list needs a larger array.
  const char *parts[4];
  for (unsigned index = 0; index < count; ++index) parts[index] = components[index];
  parts[count] = file.c_str();
  return joinPathComponents(parts, count + 1);
}

}  // namespace

char *ensureKeyTableExtension(const char *name) { return addMissingExtension(name, keyTableExtension); }

char *makeKeyTablePath(const char *directory, const char *name) {
  return buildFilePath(directory, name, keyTableExtension);
}

char *makeKeyboardKeyTablePath(const char *tablesDirectory, const char *keyboardType) {
  const char *const components[] = {tablesDirectory, "Keyboard"};
  return makeTablePath(components, 2, keyboardType);
}

char *makeInputKeyTablePath(const char *tablesDirectory, const char *driverCode, const char *bindingsName) {
  const char *const components[] = {tablesDirectory, "Input", driverCode};
  return makeTablePath(components, 3, bindingsName);
}
