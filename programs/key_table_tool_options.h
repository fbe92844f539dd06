#pragma once
// vornix-ktb's command line: the settings its options fill and the
// descriptor that names them, in a library of their own so that the test
// probe of the option engine runs on the tool's real table.
#include "core/options/options.h"

struct KeyTableToolOptions {
  int listKeyNames;
  int listHelpScreen;
  int listRestructuredText;
  char *driversDirectory;
  char *tablesDirectory;
};

extern KeyTableToolOptions keyTableToolOptions;
extern const ProgramDescriptor keyTableToolDescriptor;
