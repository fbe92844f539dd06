// Where attributes tables live.
#include <cstdlib>

#include "core/path.h"
#include "tabletools/atb/attributes_table.h"

namespace {

constexpr const char *attributesTableExtension = ".atb";
constexpr const char *attributesTableSubdirectory = "Attributes";

}  // namespace

char *makeAttributesTablePath(const char *directory, const char *name) {
  char *subdirectory = joinTwoPaths(directory, attributesTableSubdirectory);
  if (!subdirectory) return nullptr;
  char *path = buildFilePath(subdirectory, name, attributesTableExtension);
  std::free(subdirectory);
  return path;
}

char *ensureAttributesTableExtension(const char *name) {
  return addMissingExtension(name, attributesTableExtension);
}
