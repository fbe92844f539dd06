// Reading a text-table source into a finished build, whatever reads its lines.
#include "core/datafile/datafile.h"
#include "core/datafile/directives.h"
#include "tables/text/text_table.h"

TextTableBuild *runTextTableCompiler(FILE *stream, const char *name, DataFileHandler handler) {
  if (!setTableExtensionVariables(".ttb", ".tti")) return nullptr;
  TextTableBuild *build = createTextTableBuild();
  if (!build) return nullptr;

  if (readDataFileStream(nullptr, stream, name, handler, build) && !build->exhausted &&
      storeTextTableAliases(build)) {
    return build;
  }
  freeTextTableBuild(build);
  return nullptr;
}
