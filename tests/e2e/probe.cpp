// A test program on the key-table tool's own options: it prints every setting
// and operand it was given, so the end-to-end cases can see what the option
// engine made of a command line.
#include <cstdio>

#include "core/program.h"
#include "programs/key_table_tool_options.h"

int main(int argc, char *argv[]) {
  ProgramStatus status = handleProgramOptions(&keyTableToolDescriptor, &argc, &argv);
  if (status == PROGRAM_STATUS_HELP_SHOWN) return 0;
  if (status != PROGRAM_STATUS_SUCCESS) return status;

  printf("keys=%d\n", keyTableToolOptions.listKeyNames);
  printf("list=%d\n", keyTableToolOptions.listHelpScreen);
  printf("reStructuredText=%d\n", keyTableToolOptions.listRestructuredText);
  printf("drivers-directory=%s\n", keyTableToolOptions.driversDirectory);
  printf("tables-directory=%s\n", keyTableToolOptions.tablesDirectory);
  for (int index = 0; index < argc; index += 1) printf("operand=%s\n", argv[index]);
  return 0;
}
