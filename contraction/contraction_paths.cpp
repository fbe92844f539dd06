// Where contraction tables live: the "Contraction" folder of the tables
// directory, with ".ctb" added to a bare name.
#include <cstdlib>

#include "contraction/contraction_table.h"
#include "core/path.h"

namespace {

constexpr const char *contractionTableExtension = ".ctb";
constexpr const char *contractionTableSubdirectory = "Contraction";

}  // namespace

char *makeContractionTablePath(const char *directory, const char *name) {
  char *subdirectory = joinTwoPaths(directory, contractionTableSubdirectory);
  if (!subdirectory) return nullptr;
  char *path = buildFilePath(subdirectory, name, contractionTableExtension);
  std::free(subdirectory);
  return path;
}

char *ensureContractionTableExtension(const char *name) {
  return addMissingExtension(name, contractionTableExtension);
}
