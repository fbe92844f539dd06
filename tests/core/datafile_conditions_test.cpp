// Conditional sections: blocks with else, nesting inside inactive blocks,
// the same-line form, and the problems of unbalanced conditions.
#include <string>

#include "tests/core/datafile_fixture.h"

using namespace datafile_test;

namespace {

// Feeds small data files with conditional directives to the recording table of the fixture and
// checks which say lines ran and which problems were logged. A condition governs either the lines
// up to its endif or, when more text follows on its own line, just that text. The cases move from
// single blocks to nesting, then to the two forms mixed, the limit on one line, and conditions
// left open or closed twice. An empty log matters as much as the records, since a condition left
// open would be reported at the end of the file.
class DataFileConditionTest : public DataFileTest {};

TEST_F(DataFileConditionTest, ElseChoosesExactlyOneBranch) {
  const std::string block = "ifvar A\nsay then\nelse\nsay otherwise\nendif\nsay after\n";
  // An assign without a value still defines A, so ifvar takes its first branch.
  EXPECT_EQ(read("assign A\n" + block).records, (Records{"then", "after"}));
  EXPECT_EQ(read(block).records, (Records{"otherwise", "after"}));
  EXPECT_EQ(read("assign A 1\nifnotvar A\nsay then\nelse\nsay otherwise\nendif\n").records, (Records{"otherwise"}));
}

TEST_F(DataFileConditionTest, NestingIsFollowedInsideInactiveBlocks) {
  // SET is defined, yet the inner ifvar stands in an inactive block, so neither of its branches
  // may run. Its else and endif must be matched to it as well; otherwise they would switch or
  // close the outer condition.
  ReadOutcome outcome = read(
      "assign SET yes\n"
      "ifvar MISSING\n"
      "  ifvar SET\n"
      "    say inner then\n"
      "  else\n"
      "    say inner else\n"
      "  endif\n"
      "  say outer then\n"
      "else\n"
      "  ifnotvar SET\n"
      "    say no\n"
      "  else\n"
      "    say outer else\n"
      "  endif\n"
      "endif\n"
      "say after\n");
  EXPECT_EQ(outcome.records, (Records{"outer else", "after"}));
  EXPECT_EQ(outcome.log, "");
}

TEST_F(DataFileConditionTest, SameLineFormGovernsOnlyTheRestOfTheLine) {
  EXPECT_EQ(read("ifnotvar A say only\nsay next\n").records, (Records{"only", "next"}));
  ReadOutcome outcome = read("assign A\nifnotvar A say only\nsay next\n");
  EXPECT_EQ(outcome.records, (Records{"next"}));
  EXPECT_EQ(outcome.log, "");

  // Nested on one line, and an else that goes on ends its block.
  EXPECT_EQ(read("assign A\nifvar A ifnotvar B say both\n").records, (Records{"both"}));
  EXPECT_EQ(read("ifvar A\nsay a\nelse say b\nsay c\n").records, (Records{"b", "c"}));
  ReadOutcome elseLine = read("assign A\nifvar A\nsay a\nelse say b\nsay c\nendif\n");
  EXPECT_EQ(elseLine.records, (Records{"a", "c"}));
  EXPECT_EQ(elseLine.log, problem(path(), 6, "no outstanding condition"));
}

TEST_F(DataFileConditionTest, SameLineFormClosedByTheRestOfTheLine) {
  // The condition the line opened is gone when its own rest closes it; the
  // one that was open before must survive.
  ReadOutcome outcome = read(
      "ifvar MISSING\n"
      "ifvar A endif\n"
      "say hidden\n"
      "endif\n"
      "say shown\n");
  EXPECT_EQ(outcome.records, (Records{"shown"}));
  EXPECT_EQ(outcome.log, "");
}

TEST_F(DataFileConditionTest, BoundsConditionsNestedOnOneLine) {
  auto nested = [](int count) {
    std::string line;
    // A is assigned and B is not, so both alternating conditions hold and the say at the end is
    // reached unless the bound stops the line.
    for (int index = 0; index < count; index += 1) line += index % 2 ? "ifvar A " : "ifnotvar B ";
    return line + "say deep\n";
  };
  ReadOutcome hundred = read("assign A\n" + nested(100) + "say next\n");
  EXPECT_EQ(hundred.records, (Records{"deep", "next"}));
  EXPECT_EQ(hundred.log, "");

  // One condition over the bound of 100 drops the whole line, but reading goes on with the next.
  ReadOutcome more = read("assign A\n" + nested(101) + "say next\n");
  EXPECT_EQ(more.records, (Records{"next"}));
  EXPECT_EQ(more.log, problem(path(), 2, "too many conditions on one line"));

  // A line long enough to exhaust the stack a call per condition, yet
  // within the engine's line-length limit; an else that goes on counts too.
  std::string line;
  // Each turn adds 13 characters, so the line has 1,040,000.
  for (int index = 0; index < 80000; index += 1) line += "ifvar A else ";
  ReadOutcome huge = read("assign A\n" + line + "say deep\nsay next\n");
  EXPECT_EQ(huge.records, (Records{"next"}));
  EXPECT_EQ(huge.log, problem(path(), 2, "too many conditions on one line"));
}

TEST_F(DataFileConditionTest, ReportsUnbalancedConditions) {
  EXPECT_EQ(read("else\n").log, problem(path(), 1, "no outstanding condition"));
  EXPECT_EQ(read("endif\n").log, problem(path(), 1, "no outstanding condition"));
  EXPECT_EQ(read("ifvar A\nelse\nelse\nendif\n").log, problem(path(), 3, "already in else"));
  EXPECT_EQ(read("ifvar A\nsay x\n\n").log, problem(path(), 3, "outstanding condition at end of file"));
  // Without a name no condition is opened, so x is recorded and the end of the file brings no
  // second message.
  ReadOutcome missing = read("ifvar\nsay x\n");
  EXPECT_EQ(missing.records, (Records{"x"}));
  EXPECT_EQ(missing.log, problem(path(), 1, "variable name not specified"));
}

TEST_F(DataFileConditionTest, IncludedFileCannotCloseTheIncludersCondition) {
  scratch.write("inner.tti", "endif\nifvar B\n");
  ReadOutcome outcome = read("assign A\nifvar A\ninclude inner.tti\nsay still\nendif\n");
  // The stray endif is refused inside inner.tti, so the block of A stays open for "still" and is
  // closed by the includer's own endif.
  EXPECT_EQ(outcome.records, (Records{"still"}));
  EXPECT_EQ(outcome.log, problem(path("inner.tti"), 1, "no outstanding condition") +
                             problem(path("inner.tti"), 2, "outstanding condition at end of file"));
}

}  // namespace
