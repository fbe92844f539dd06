// The shipped English grade-2 table: it compiles cleanly and contracts every
// entry of its verification table as recorded there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/datafile/datafile.h"
#include "core/datafile/directives.h"
#include "tests/contraction/contraction_test_helpers.h"
#include "tests/support/captured_stream.h"

namespace {

std::string shippedVerificationTablePath() { return std::string(VORNIX_SOURCE_DIR) + "/data/tables/en-us-g2.cvb"; }

// Handed through readDataFile as an untyped pointer to the line handler. The table is borrowed
// from the test, which has to keep it alive while the file is read.
struct VerificationRun {
  ContractionTable *table = nullptr;
  int entries = 0;
  std::vector<std::string> mismatches;
};

// The "contracts" line: the text, then the cells it must give.
int checkContractsLine(DataFile *file, void *data) {
  auto *run = static_cast<VerificationRun *>(data);
  CountedString text;
  CountedCells expected;
  if (!takeStringOperand(file, &text, 1, "uncontracted text")) return 0;
  if (!takeCellsOperand(file, &expected, "contracted braille")) return 0;
  run->entries += 1;

  const std::wstring input(text.characters, text.length);
  // Eight cells for each character, so 3 characters get 24, leave room for entries whose braille
  // is longer than their text; too little room would look like a mismatch.
  const Contraction result = contract(run->table, input, 8 * static_cast<int>(input.size()));
  const std::vector<unsigned char> wanted(expected.cells, expected.cells + expected.length);
  // The consumed count is compared as well, because the cells alone could match when the end of
  // the input was left unread.
  if (result.cells != wanted || result.consumed != static_cast<int>(input.size())) {
    run->mismatches.push_back("line " + std::to_string(file->lineNumber) + ": " +
                              utf8FromCharacters(text.characters, text.length) + ": expected " + dotsText(wanted) +
                              ", got " + dotsText(result.cells));
  }
  return 1;
}

// An entry added here also needs the count of 1 in the table below raised.
const DirectiveEntry verificationDirectiveEntries[] = {{"contracts", checkContractsLine, 0}};
DirectiveTable verificationDirectives = {verificationDirectiveEntries, 1, nullptr, 0, nullptr};

int processVerificationLine(DataFile *file, void *data) {
  return dispatchDirective(file, &verificationDirectives, "contraction verification directive", data);
}

TEST(ShippedContractionTable, CompilesWithoutWarnings) {
  const CompiledContractionTable compiled = compileContractionTableFile(shippedContractionTablePath());
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, "");
}

// The sign for "with" joins the following "a", so the three blanks give no cells and two cells
// remain. The first letter has offset 0, the 'a' at index 7 has offset 1, and everything between
// them has -1.
TEST(ShippedContractionTable, JoinedLargeSignsLeaveNoOffsetPastTheOutput) {
  CompiledContractionTable compiled = compileContractionTableFile(shippedContractionTablePath());
  ASSERT_TRUE(compiled.table);
  // Fixed here because the expected cells depend on how capitals are marked and on whether the
  // word at the cursor is expanded.
  TranslatorPreferences preferences(CAPITALIZATION_MODE_SIGN, false);
  const Contraction result = contract(compiled.table.get(), L"with   a", 255);
  EXPECT_EQ(result.cells.size(), 2u);
  EXPECT_EQ(result.consumed, 8);
  EXPECT_EQ(result.offsets, (std::vector<int>{0, -1, -1, -1, -1, -1, -1, 1}));
}

TEST(ShippedContractionTable, ContractsItsVerificationEntries) {
  CompiledContractionTable compiled = compileContractionTableFile(shippedContractionTablePath());
  ASSERT_TRUE(compiled.table);
  TranslatorPreferences preferences(CAPITALIZATION_MODE_SIGN, false);

  ASSERT_TRUE(setTableExtensionVariables(".cvb", ".cvi"));
  VerificationRun run;
  run.table = compiled.table.get();
  CapturedStderr captured;
  const int read = readDataFile(shippedVerificationTablePath().c_str(), processVerificationLine, &run);
  const std::string messages = captured.take();

  ASSERT_TRUE(read);
  EXPECT_EQ(messages, "");
  // A file that yields few or no entries would also yield no mismatches, so a minimum keeps the
  // test from passing on nothing.
  EXPECT_GE(run.entries, 300);
  for (const std::string &mismatch : run.mismatches) ADD_FAILURE() << mismatch;
}

}  // namespace
