// Where attributes tables live.
#include "core/path.h"
#include "tabletools/atb/attributes_table.h"

namespace {

// Gives attributes tables a subdirectory and extension of their own, while the path building
// itself is left to the helpers that text tables also use.
constexpr const char *attributesTableExtension = ".atb";
constexpr const char *attributesTableSubdirectory = "Attributes";

}  // namespace

char *makeAttributesTablePath(const char *directory, const char *name) {
  return makeTablePath(directory, attributesTableSubdirectory, name, attributesTableExtension);
}

char *ensureAttributesTableExtension(const char *name) { return addMissingExtension(name, attributesTableExtension); }
