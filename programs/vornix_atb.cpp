// vornix-atb: compiles one attributes table and tells by its exit status
// whether the table compiles. It writes nothing.
#include "core/log.h"
#include "core/options/options.h"
#include "core/program.h"
#include "tabletools/atb/attributes_table.h"

namespace {

char *tablesDirectory;

const OptionRow optionTable[] = {
    tablesDirectoryOptionRow(&tablesDirectory),
    helpOptionRow,
    fullHelpOptionRow,
};

const ProgramDescriptor programDescriptor = {
    .optionTable = optionTable,
    .optionCount = sizeof(optionTable) / sizeof(optionTable[0]),
    .applicationName = "vornix-atb",
    .operandsSummary = "attributes-table",
};

}  // namespace

int main(int argc, char *argv[]) {
  const ProgramStatus options = handleProgramOptions(&programDescriptor, &argc, &argv);
  if (options == PROGRAM_STATUS_HELP_SHOWN) return PROGRAM_STATUS_SUCCESS;
  if (options != PROGRAM_STATUS_SUCCESS) return options;

  if (argc == 0) {
    logPrintf(LOG_ERR, "missing attributes table name");
    return PROGRAM_STATUS_USAGE_ERROR;
  }

  // Only the first operand is compiled.
  OwnedText path(makeAttributesTablePath(tablesDirectory, argv[0]));
  if (!path) return PROGRAM_STATUS_FAILURE;

  const OwnedAttributesTable table(compileAttributesTable(path.get()));
  return table ? PROGRAM_STATUS_SUCCESS : PROGRAM_STATUS_FAILURE;
}
