// Where contraction tables live: the "Contraction" folder of the tables
// directory, with ".ctb" added to a bare name.
#include "contraction/contraction_table.h"
#include "core/path.h"

namespace {

constexpr const char *contractionTableExtension = ".ctb";
constexpr const char *contractionTableSubdirectory = "Contraction";

}  // namespace

char *makeContractionTablePath(const char *directory, const char *name) {
  return makeTablePath(directory, contractionTableSubdirectory, name, contractionTableExtension);
}

char *ensureContractionTableExtension(const char *name) { return addMissingExtension(name, contractionTableExtension); }
