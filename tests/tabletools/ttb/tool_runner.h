#pragma once
// Runs the staged vornix-ttb, as a user would, through the one program runner.
#include <string>
#include <vector>

#include "tests/support/program_run.h"

// A run in a fresh tree; standard output and error are in the result.
inline ProgramResult runTtb(const std::vector<std::string> &arguments) {
  return runInFreshTree(stagedTool("vornix-ttb"), arguments);
}

inline std::string nabccTable() { return std::string(VORNIX_SOURCE_DIR) + "/data/tables/Text/en-nabcc.ttb"; }
