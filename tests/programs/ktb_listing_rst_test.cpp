// The reStructuredText listing of key tables (vornix-ktb -r) turns into HTML
// without a single docutils warning: the shipped keyboard tables, the shipped
// tables of the braille drivers and the listing fixture of the end-to-end
// cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

namespace {

const std::string rst2html = "/usr/bin/rst2html";

struct ListedTable {
  std::string tables;  // the -T folder
  std::string name;
};

class RstListing : public testing::TestWithParam<ListedTable> {};

TEST_P(RstListing, IsCleanRestructuredText) {
  // Without docutils the case is skipped, so the suite can still run on machines that lack it.
  if (!std::filesystem::exists(rst2html)) GTEST_SKIP() << rst2html << " is not installed (Debian python3-docutils)";
  const ListedTable &table = GetParam();
  const ProgramResult listing = runInFreshTree(stagedTool("vornix-ktb"), {"-T", table.tables, "-r", table.name});
  // Checked before the conversion, since an empty or partial listing could itself convert without
  // a warning.
  ASSERT_TRUE(listing.exited && listing.status == 0) << listing.failure << listing.standardError;

  ScratchDirectory scratch;
  const std::string document = scratch.write(table.name + ".rst", listing.standardOutput);
  // With --halt=warning the converter exits with a failure at the first warning, so its exit
  // status is the verdict; by default it would print the warning and still succeed.
  const ProgramResult html = runInFreshTree(rst2html, {"--halt=warning", document, scratch.file(table.name + ".html")});
  EXPECT_TRUE(html.exited && html.status == 0) << document << " is not clean reStructuredText:\n"
                                               << html.failure << html.standardError;
}

// These tables are read from the build tree, so they must have been staged before the test runs,
// while the fixture comes straight from the source tree.
const std::string stagedTables = std::string(VORNIX_BINARY_DIR) + "/stage/etc/vornix";
const std::string fixtureTables = std::string(VORNIX_SOURCE_DIR) + "/tests/e2e/cases/vornix-ktb/tables";

// Three keyboard tables and one brl-bm- table for each of the 14 names below give 17 cases.
std::vector<ListedTable> listedTables() {
  std::vector<ListedTable> tables = {
      {stagedTables, "kbd-desktop"}, {stagedTables, "kbd-laptop"}, {fixtureTables, "kbd-fixture"}};
  for (const char *bindings : {"default", "connect", "conny", "pronto", "pv", "rb", "ultra", "sv", "inka", "dm80p",
                               "v40", "v80", "pro", "vk"}) {
    tables.push_back({stagedTables, std::string("brl-bm-") + bindings});
  }
  return tables;
}

INSTANTIATE_TEST_SUITE_P(Tables, RstListing, testing::ValuesIn(listedTables()),
                         [](const testing::TestParamInfo<ListedTable> &info) {
                           // Googletest takes only letters, digits and underscores in a case name,
                           // so kbd-desktop becomes kbd_desktop. The results must also stay
                           // distinct.
                           std::string name = info.param.name;
                           for (char &character : name) {
                             if (character == '-') character = '_';
                           }
                           return name;
                         });

}  // namespace
