// Variables: assignment and defaults, shadowing across includes, expansion
// in string operands, and the global variables table compilers set.
#include <string>

#include "tests/core/datafile_fixture.h"

using namespace datafile_test;

namespace {

class DataFileVariableTest : public DataFileTest {};

TEST_F(DataFileVariableTest, AssignInAnIncludedFileShadowsUntilItEnds) {
  scratch.write("inner.tti", "string \\{X}\nassign X w\nstring \\{X}\nassignDefault X ignored\nstring \\{X}\n");
  // The first assignDefault sets X to v and the second finds it set, so v stays. The included file
  // sees v until its own assign puts w in front, and its assignDefault then changes nothing. When
  // that file ends, its w goes with it and the outer file reads v again.
  ReadOutcome outcome = read("assignDefault X v\nassignDefault X not-this\ninclude inner.tti\nstring \\{X}\n");
  EXPECT_EQ(outcome.records, (Records{"v", "w", "w", "v"}));
  EXPECT_EQ(outcome.log, "");
}

TEST_F(DataFileVariableTest, ValuesTakeEscapesButNotNames) {
  // An assign without a value still defines the variable, as an empty string, so ifvar accepts it.
  // The name \x41 is looked up by the same spelling it was assigned with. Only the value a\sb is
  // decoded, to "a b".
  ReadOutcome outcome = read(
      "assign name a\\sb\n"
      "assign empty\n"
      "assign \\x41 odd\n"
      "string [\\{name}][\\{empty}][\\{\\x41}]\n"
      "ifvar empty say empty is set\n"
      "ifvar NAME say names differ in case\n");
  EXPECT_EQ(outcome.records, (Records{"[a b][][odd]", "empty is set"}));
  EXPECT_EQ(outcome.log, "");
}

TEST_F(DataFileVariableTest, ReportsMissingNamesAndBadValues) {
  ReadOutcome outcome = read("assign\nassign X \\q\nifvar X say set\n");
  EXPECT_TRUE(outcome.records.empty());
  EXPECT_EQ(outcome.log,
            problem(path(), 1, "variable name not specified") + problem(path(), 2, "invalid escape sequence: \\q"));
}

TEST_F(DataFileVariableTest, ExpandedValueCountsTowardTheStringBound) {
  std::string value(200, 'y');
  // The bound applies to the expanded text: 200 + 54 = 254 characters pass, and one more fails,
  // although the operand as written is far shorter.
  EXPECT_EQ(read("assign V " + value + "\nstring \\{V}" + std::string(54, 'z') + "\n").records,
            (Records{value + std::string(54, 'z')}));
  EXPECT_EQ(read("assign V " + value + "\nstring \\{V}" + std::string(55, 'z') + "\n").log,
            problem(path(), 2, "string operand too long"));
}

TEST_F(DataFileVariableTest, GlobalVariablesAreSeenByEveryFileAndCanBeShadowed) {
  ASSERT_EQ(setTableExtensionVariables(".ttb", ".tti"), 1);
  ASSERT_EQ(setGlobalVariable("greeting", "h\xC3\xA9llo"), 1);
  scratch.write("sub.tti", "string \\{greeting}\\{tableExtension}\n");
  // The subtable extension expands to .tti, so the include opens sub.tti. Inside it, greeting and
  // the table extension give "h\xC3\xA9llo.ttb".
  ReadOutcome outcome = read("include sub\\{subtableExtension}\nassign greeting local\nstring \\{greeting}\n");
  EXPECT_EQ(outcome.records, (Records{"h\xC3\xA9llo.ttb", "local"}));
  EXPECT_EQ(outcome.log, "");
  // The file's own assignment did not reach the global scope.
  EXPECT_EQ(read("string \\{greeting}\n").records, (Records{"h\xC3\xA9llo"}));

  // Setting a global variable again replaces its value for later readings.
  ASSERT_EQ(setGlobalVariable("greeting", "again"), 1);
  EXPECT_EQ(read("string \\{greeting}\n").records, (Records{"again"}));
}

}  // namespace
