// Every staged driver module, and the test driver, load into the staged
// vornix-ktb with every symbol resolved at once (LD_BIND_NOW makes the
// loader's lazy mode immediate), so that a symbol neither the module nor the
// tool provides fails here rather than when a user first reaches it. The
// module with a symbol nobody provides must be rejected, which shows that
// the check can fail at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path stagedModules = fs::path(VORNIX_BINARY_DIR) / "stage" / "lib" / "vornix";
const fs::path testModules = fs::path(VORNIX_BINARY_DIR) / "tests" / "drivers" / "braille" / "modules";

// The codes of the drivers the build stages, from the build itself.
std::vector<std::string> stagedDriverCodes() {
  std::vector<std::string> codes;
  std::istringstream list(VORNIX_STAGED_BRAILLE_DRIVERS);
  for (std::string code; std::getline(list, code, ',');) {
    if (!code.empty()) codes.push_back(code);
  }
  return codes;
}

struct LoadOutcome {
  bool loaded = false;
  std::string errors;
};

LoadOutcome loadIntoTool(const fs::path &module) {
  const std::string prefix = "libvornixb";
  const std::string name = module.filename().string();
  const std::string code = name.substr(prefix.size(), name.size() - prefix.size() - std::string(".so").size());
  const std::string folder = module.parent_path().string();
  const RunTree tree;
  const ProgramResult run = runProgram(
      tree.prepare(stagedTool("vornix-ktb"), {"-D", folder, "-T", folder, "brl-" + code}, {{"LD_BIND_NOW", "1"}}), 60);
  LoadOutcome outcome;
  outcome.errors = run.failure + run.standardError;
  outcome.loaded = run.started && run.exited &&
                   run.standardError.find("cannot load braille driver") == std::string::npos &&
                   run.standardError.find("cannot find braille driver symbol") == std::string::npos;
  return outcome;
}

TEST(StagedModules, EveryOneLoadsWithAllSymbolsResolved) {
  std::vector<fs::path> modules;
  std::error_code error;
  for (const fs::directory_entry &entry : fs::directory_iterator(stagedModules, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("libvornixb") && name.ends_with(".so")) modules.push_back(entry.path());
  }
  std::sort(modules.begin(), modules.end());

  const std::vector<std::string> expected = stagedDriverCodes();
  if (modules.empty() && expected.empty()) {
    GTEST_SKIP() << "no braille driver is staged yet: drivers/braille/ has no driver folder";
  }
  ASSERT_FALSE(modules.empty()) << "no driver module found in " << stagedModules;
  for (const std::string &code : expected) {
    EXPECT_TRUE(fs::exists(stagedModules / ("libvornixb" + code + ".so"))) << "driver " << code << " is not staged";
  }
  for (const fs::path &module : modules) {
    const LoadOutcome outcome = loadIntoTool(module);
    EXPECT_TRUE(outcome.loaded) << module.filename() << " does not load:\n" << outcome.errors;
  }
}

TEST(StagedModules, TheTestDriverLoads) {
  const fs::path module = testModules / "libvornixbxx.so";
  ASSERT_TRUE(fs::exists(module)) << module;
  const LoadOutcome outcome = loadIntoTool(module);
  EXPECT_TRUE(outcome.loaded) << outcome.errors;
}

TEST(StagedModules, AModuleWithAnUnresolvedSymbolIsRejected) {
  const fs::path module = testModules / "unresolved" / "libvornixbxu.so";
  ASSERT_TRUE(fs::exists(module)) << module;
  EXPECT_FALSE(loadIntoTool(module).loaded);
}

}  // namespace
