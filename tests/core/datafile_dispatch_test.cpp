// Directive dispatch: lookup without regard to case over a sorted table,
// the fallback row, unknown directives and rows that run unconditionally.
#include <string>

#include "tests/core/datafile_fixture.h"

using namespace datafile_test;

namespace {

// Sends lines through dispatchDirective with tables of its own and checks which row handled each
// one. The rows share the template recordRow, which puts its row number before the rest of the
// line, so a record shows both the choice and the text the handler was given. One table checks the
// lookup, a second the row without a name, and the last test uses the fixture's table to see what
// still runs in a false condition.
class DataFileDispatchTest : public DataFileTest {};

template <int row>
int recordRow(DataFile *file, void *data) {
  // The span starts out empty because a directive may have no operand; the record then ends at the
  // colon, as in "17:".
  OperandSpan rest = {nullptr, 0};
  takeRestOfLine(file, &rest, nullptr);
  static_cast<Records *>(data)->push_back(std::to_string(row) + ":" + utf8(rest.characters, rest.length));
  return 1;
}

// Twenty rows in no particular order, among them names that are prefixes of
// others.
DirectiveEntry twentyEntries[] = {
    {"glyph", recordRow<0>, 0},   {"char", recordRow<1>, 0},         {"alias", recordRow<2>, 0},
    {"byte", recordRow<3>, 0},    {"zeta", recordRow<4>, 0},         {"charset", recordRow<5>, 0},
    {"context", recordRow<6>, 0}, {"hide", recordRow<7>, 0},         {"bind", recordRow<8>, 0},
    {"map", recordRow<9>, 0},     {"superimpose", recordRow<10>, 0}, {"note", recordRow<11>, 0},
    {"ch", recordRow<12>, 0},     {"title", recordRow<13>, 0},       {"hotkey", recordRow<14>, 0},
    {"ignore", recordRow<15>, 0}, {"assign", recordRow<16>, 0},      {"a", recordRow<17>, 0},
    {"label", recordRow<18>, 0},  {"z", recordRow<19>, 0},
};
// The count must follow the array. The number in each recordRow must also equal the row's
// position, since the test derives its expected records from the index.
DirectiveTable twentyTable = {twentyEntries, 20, nullptr, 0, nullptr};

int dispatchTwenty(DataFile *file, void *data) {
  return dispatchDirective(file, &twentyTable, "text table directive", data);
}

TEST_F(DataFileDispatchTest, FindsEveryRowWhateverTheCase) {
  std::string text;
  Records expected;
  for (int row = 0; row < 20; row += 1) {
    std::string name = twentyEntries[row].name;
    std::string upper = name;
    for (char &character : upper) character = static_cast<char>(toupper(character));
    text += name + " x\n" + upper + "\n";
    expected.push_back(std::to_string(row) + ":x");
    expected.push_back(std::to_string(row) + ":");
  }
  // "chars" lies between char and charset, so a lookup that accepted a prefix in either direction
  // would wrongly find a row.
  ReadOutcome outcome = readPath(scratch.write("t.ttb", text + "chars\nxyz 1 2\n"), dispatchTwenty);
  EXPECT_EQ(outcome.records, expected);
  EXPECT_EQ(outcome.log, problem(path(), 41, "unknown text table directive: chars") +
                             problem(path(), 42, "unknown text table directive: xyz"));
}

// The row with a null name is the fallback, and it stands in the middle to show that its place in
// the array does not matter.
DirectiveEntry fallbackEntries[] = {
    {"known", recordRow<1>, 0},
    {nullptr, recordRow<0>, 0},
    {"other", recordRow<2>, DIRECTIVE_UNCONDITIONAL},
};
DirectiveTable fallbackTable = {fallbackEntries, 3, nullptr, 0, nullptr};

int dispatchWithFallback(DataFile *file, void *data) {
  return dispatchDirective(file, &fallbackTable, "fallback directive", data);
}

TEST_F(DataFileDispatchTest, FallbackReadsTheUnknownWordAgain) {
  ReadOutcome outcome = readPath(scratch.write("t.ttb", "known a\nunknown b  c\nOTHER d\n"), dispatchWithFallback);
  // The fallback handler receives the whole line, including the word that failed the lookup and
  // both inner blanks.
  EXPECT_EQ(outcome.records, (Records{"1:a", "0:unknown b  c", "2:d"}));
  EXPECT_EQ(outcome.log, "");
}

TEST_F(DataFileDispatchTest, SkipsConditionalRowsWhileTheConditionIsFalse) {
  ReadOutcome outcome = read(
      "ifvar missing\n"
      "say skipped\n"
      "always runs\n"
      "nosuch directive\n"
      "string \\q\n"
      "endif\n"
      "nosuch again\n");
  // Inside the false condition, the unknown word and the bad escape go unreported: neither the
  // lookup failure nor the operand is looked at there. Only the same unknown word after endif is
  // logged.
  EXPECT_EQ(outcome.records, (Records{"runs"}));
  EXPECT_EQ(outcome.log, problem(path(), 7, "unknown test directive: nosuch"));
}

}  // namespace
