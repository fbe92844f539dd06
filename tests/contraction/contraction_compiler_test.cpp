// The ".ctb" compiler: opcode lines and their messages, classes and
// prefixes, chain order, includes, and table paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/datafile/directives.h"
#include "tests/contraction/contraction_test_helpers.h"

namespace {

// Only the message counts: each line is compiled in a table of its own.
struct LineCase {
  // The whole source of the table: the test adds the newline, so a message about this line carries
  // the number 1.
  const char *line;
  // An empty string expects no message at all. The text is compared whole, so a second message or
  // a missing one also fails the case.
  const char *message;  // after "t.ctb[1]: "
};

class ContractionTableLine : public testing::TestWithParam<LineCase> {};

// Checks that a bad line costs a message but not the table: the table must exist for every case,
// and the messages must match exactly, with the path the scratch directory gives "t.ctb".
TEST_P(ContractionTableLine, IsReportedWithFileAndLine) {
  const LineCase &c = GetParam();
  ScratchDirectory scratch;
  const CompiledContractionTable compiled = compileContractionTableSource(scratch, std::string(c.line) + "\n");
  ASSERT_TRUE(compiled.table) << "a problem on one line does not fail the table";
  EXPECT_EQ(compiled.messages, *c.message ? scratch.file("t.ctb") + "[1]: " + c.message + "\n" : "");
}

// The operand cases show where parsing stops. In "19" dot 1 is accepted and 9 is reported alone;
// in "1--2" the first dash ends a cell, the next cell begins with a dash, and the rest, "-2", is
// quoted. Names of opcodes and classes are case-sensitive, as "Always" and "Letter" show.
INSTANTIATE_TEST_SUITE_P(
    Messages, ContractionTableLine,
    testing::Values(
        LineCase{"always a 1", ""}, LineCase{"always a 1 and anything after it", ""},
        LineCase{"Always a 1", "opcode not defined: Always"}, LineCase{"frob x 1", "opcode not defined: frob"},
        // No conditions or variables in contraction tables.
        LineCase{"ifvar x", "opcode not defined: ifvar"}, LineCase{"assign x 1", "opcode not defined: assign"},
        LineCase{"after", "character class name not specified"}, LineCase{"after letter", "opcode not specified"},
        LineCase{"after vowel always a 1", "character class not defined: vowel"},
        LineCase{"after Letter always a 1", "character class not defined: Letter"},
        LineCase{"class", "character class name not specified"},
        LineCase{"class letter abc", "character class already defined: letter"},
        LineCase{"class vowel", "characters not specified"}, LineCase{"always", "find text not specified"},
        LineCase{"literal", "find text not specified"}, LineCase{"always a", "replacement pattern not specified"},
        LineCase{"always a 19", "invalid dot number: 9"}, LineCase{"always a 1--2", "missing cell specification: -2"},
        LineCase{"always a 11", "dot specified more than once: 1"},
        LineCase{"always \\q 1", "invalid escape sequence: \\q"},
        LineCase{"always \\{undefined} 1", "invalid escape sequence: \\{undefined}"},
        LineCase{"capsign", "capital sign not specified"}, LineCase{"begcaps 9", "invalid dot number: 9"},
        LineCase{"endcaps", "end capital sign not specified"}, LineCase{"letsign", "letter sign not specified"},
        LineCase{"numsign -1", "missing cell specification: -1"}));

// 254 find characters and 255 cells are the most a rule can hold.
TEST(ContractionCompiler, OperandLimits) {
  const std::string longest(254, 'a');
  // One cell, then 254 more from the loop, which makes 255.
  std::string cells = "1";
  for (int count = 1; count < 255; ++count) cells += "-1";

  ScratchDirectory scratch;
  const CompiledContractionTable compiled =
      compileContractionTableSource(scratch, "always " + longest + " 1\nalways " + longest + "a 1\nalways b " + cells +
                                                 "\nalways c " + cells + "-1\n");
  ASSERT_TRUE(compiled.table);
  const std::string path = scratch.file("t.ctb");
  EXPECT_EQ(compiled.messages, path + "[2]: string operand too long\n" + path + "[4]: cells operand too long\n");

  const ContractionTable *table = compiled.table.get();
  // Rules with two or more find characters hang on a chain chosen by a hash of their first two.
  // The accepted rule and the refused one both start with "aa" and would share this chain.
  const ContractionRule *rule =
      getContractionRule(table, table->data.compiled.header->rules[contractionRuleHash('a', 'a')]);
  EXPECT_EQ(rule->findLength, 254);
  // The end of the chain right after the accepted rule shows that the refused line left nothing
  // behind.
  EXPECT_EQ(rule->next, 0u);
  // A rule for a single character is not in the hash chains but starts from that character's own
  // entry.
  EXPECT_EQ(getContractionRule(table, findContractionCharacter(table, 'b')->rules)->replaceLength, 255);
  EXPECT_EQ(findContractionCharacter(table, 'c'), nullptr);
}

TEST(ContractionCompiler, EmptyFindTextIsRefused) {
  // The variable has to exist for this test: with an undefined name the line would be reported as
  // an invalid escape sequence, as in the line cases above, and the find text check would not be
  // reached.
  ASSERT_TRUE(setGlobalVariable("nothing", ""));
  ScratchDirectory scratch;
  const CompiledContractionTable compiled = compileContractionTableSource(scratch, "always \\{nothing} 1\n");
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, scratch.file("t.ctb") + "[1]: empty find text\n");
  EXPECT_EQ(compiled.table->data.compiled.header->characterCount, 0u);
}

TEST(ContractionCompiler, EmptySourceGivesAnEmptyTable) {
  ScratchDirectory scratch;
  const CompiledContractionTable compiled = compileContractionTableSource(scratch, "# nothing\n\n");
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, "");

  const ContractionTableHeader *header = compiled.table->data.compiled.header;
  // With no rules, characters or signs the image is the bare header.
  EXPECT_EQ(compiled.table->data.compiled.size, sizeof(ContractionTableHeader));
  // The fields are joined with OR, so the result is zero only when every one of them is. Zero is
  // the mark for a sign or a chain that is absent.
  EXPECT_EQ(header->capitalSign | header->beginCapitalSign | header->endCapitalSign | header->letterSign |
                header->numberSign | header->charactersOffset | header->characterCount,
            0u);
  for (const TableOffset chain : header->rules) ASSERT_EQ(chain, 0u);
}

TEST(ContractionCompiler, TwentySixClassesCanBeDefined) {
  std::string source;
  for (int number = 1; number <= 27; ++number) source += "class c" + std::to_string(number) + " x\n";
  source += "after c26 always xy 7\n";

  ScratchDirectory scratch;
  const CompiledContractionTable compiled = compileContractionTableSource(scratch, source);
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, scratch.file("t.ctb") + "[27]: character class table overflow: c27\n");

  // x is in all 26 classes: bits 0x40 up to 0x80000000.
  const ContractionCharacter *entry = findContractionCharacter(compiled.table.get(), 'x');
  ASSERT_NE(entry, nullptr);
  // Bits 6 to 31 are the 26 classes. The low six bits stay clear although x is a letter: the table
  // stores only the classes it defines itself.
  EXPECT_EQ(entry->attributes, 0xFFFFFFC0u);
}

TEST(ContractionCompiler, PrefixesCarryMasksAndAreIgnoredBeforeSigns) {
  ScratchDirectory scratch;
  const CompiledContractionTable compiled = compileContractionTableSource(
      scratch, "after letter before digit numsign 3456\nafter space after digit before punctuation word ab 7\n");
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, "");

  const ContractionTableHeader *header = compiled.table->data.compiled.header;
  ASSERT_NE(header->numberSign, 0u);
  const auto *sign =
      static_cast<const unsigned char *>(getContractionTableItem(compiled.table.get(), header->numberSign));
  // A sign is stored as a length byte followed by its cells. Dot n is bit n-1, so 3456 gives 0x04
  // + 0x08 + 0x10 + 0x20 = 0x3C. The prefixes on the line leave no trace here.
  EXPECT_EQ(sign[0], 1);
  EXPECT_EQ(sign[1], 0x3C);

  const ContractionRule *rule = getContractionRule(compiled.table.get(), header->rules[contractionRuleHash('a', 'b')]);
  EXPECT_EQ(rule->opcode, CTO_WORD);
  // Repeated prefixes of one kind add up: the second "after" joins its class to the first instead
  // of replacing it.
  EXPECT_EQ(rule->after, CTC_SPACE | CTC_DIGIT);
  EXPECT_EQ(rule->before, CTC_PUNCTUATION);
}

TEST(ContractionCompiler, RuleImage) {
  ScratchDirectory scratch;
  const CompiledContractionTable compiled =
      compileContractionTableSource(scratch, "word cat =\nalways \\u00E9\\x41 1-0-78\nliteral q\n");
  ASSERT_TRUE(compiled.table);
  const ContractionTable *table = compiled.table.get();
  const ContractionTableHeader *header = table->data.compiled.header;

  const ContractionRule *word = getContractionRule(table, header->rules[contractionRuleHash('c', 'a')]);
  EXPECT_EQ(word->findLength, 3);
  // An "=" in place of cells is stored as a replacement of length 0, so no cell bytes follow the
  // find text.
  EXPECT_EQ(word->replaceLength, 0);
  EXPECT_EQ(std::wstring(contractionRuleFindText(word), 3), L"cat");

  // Find texts are kept as written.
  const ContractionRule *always = getContractionRule(table, header->rules[contractionRuleHash(0xE9, 'A')]);
  EXPECT_EQ(std::wstring(contractionRuleFindText(always), 2), L"\u00E9A");
  ASSERT_EQ(always->replaceLength, 3);
  // The operand 1-0-78 gives three cells: dot 1 is 0x01, 0 is a blank cell, and dots 7 and 8 are
  // 0x40 + 0x80 = 0xC0.
  EXPECT_EQ(contractionRuleCells(always)[0], 0x01);
  EXPECT_EQ(contractionRuleCells(always)[1], 0x00);
  EXPECT_EQ(contractionRuleCells(always)[2], 0xC0);

  const ContractionCharacter *q = findContractionCharacter(table, 'q');
  ASSERT_NE(q, nullptr);
  // The entry's "always" offset stays zero because the only rule for q is of another kind; that
  // rule is reached through "rules".
  EXPECT_EQ(q->always, 0u);
  const ContractionRule *literal = getContractionRule(table, q->rules);
  EXPECT_EQ(literal->opcode, CTO_LITERAL);
  EXPECT_EQ(literal->replaceLength, 0);
}

// Chains are ordered longest first; among rules of one length a later rule
// of another kind goes in front of the "always" rules, and a repeated rule
// in front of its twin.
struct OrderCase {
  // Rule lines only: the test puts an include of the letter rules in front, so that characters
  // outside the tested rules still have cells.
  const char *source;
  const char *text;
  const char *cells;
};

class ChainOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(ChainOrder, DecidesWhichRuleApplies) {
  const OrderCase &c = GetParam();
  ScratchDirectory scratch;
  // The fixture is copied beside "t.ctb" so that the include line can name it without a path.
  scratch.write("letters.cti", readWholeFile(contractionFixturePath("letters.cti")));
  const CompiledContractionTable compiled =
      compileContractionTableSource(scratch, std::string("include letters.cti\n") + c.source);
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, "");

  TranslatorPreferences preferences(CAPITALIZATION_MODE_SIGN, false);
  EXPECT_EQ(dotsText(contract(compiled.table.get(), wideText(c.text), 40).cells), c.cells);
}

// Swapping the two lines must not change the result for "ab" or "disk". The "abc" and "dim" cases
// show the walk going on when the front rule does not apply: "word ab" fails before c, so "always
// ab" gives 8 and c gives 14; "dis" does not match "dim", so "di" gives 8 and m gives 134.
INSTANTIATE_TEST_SUITE_P(Rules, ChainOrder,
                         testing::Values(OrderCase{"always x 1\nalways x 12\n", "x", "12"},
                                         OrderCase{"word ab 7\nalways ab 8\n", "ab", "7"},
                                         OrderCase{"always ab 8\nword ab 7\n", "ab", "7"},
                                         OrderCase{"always ab 8\nword ab 7\n", "abc", "8-14"},
                                         OrderCase{"begword dis 7\nalways di 8\n", "disk", "7-13"},
                                         OrderCase{"always di 8\nbegword dis 7\n", "disk", "7-13"},
                                         OrderCase{"always di 8\nbegword dis 7\n", "dim", "8-134"},
                                         OrderCase{"word ab 7\nword ab 8\n", "ab", "8"}));

TEST(ContractionCompiler, CharacterArrayIsSortedAndUnique) {
  ScratchDirectory scratch;
  // z is named three times and b twice, in rules and in a class, yet each gets one entry, which
  // leaves four. They are added out of order, so the ascending codes checked below come from
  // sorting.
  const CompiledContractionTable compiled = compileContractionTableSource(
      scratch, "always z 1\nalways \\U0001F600 2\nclass odd zb\u00E9\nalways b 3\nalways z 4\n");
  ASSERT_TRUE(compiled.table);
  const ContractionTableHeader *header = compiled.table->data.compiled.header;
  ASSERT_EQ(header->characterCount, 4u);
  const auto *characters = static_cast<const ContractionCharacter *>(
      getContractionTableItem(compiled.table.get(), header->charactersOffset));
  EXPECT_EQ(characters[0].character, L'b');
  EXPECT_EQ(characters[1].character, L'z');
  EXPECT_EQ(characters[2].character, 0xE9);
  EXPECT_EQ(characters[3].character, 0x1F600);
  // The first class a table defines takes bit 0x40. The last character has a rule but is not in
  // the class, so its attributes are zero.
  EXPECT_EQ(characters[1].attributes, 0x40u);
  EXPECT_EQ(characters[3].attributes, 0u);
}

TEST(ContractionCompiler, IncludesAndTheirProblems) {
  ScratchDirectory scratch;
  scratch.write("sub/part.cti", "always a 1\nbogus\n");
  // This leads back to the file that is still being compiled. The upper-case spelling also shows
  // that the directive, unlike the opcodes, is matched without regard to case.
  scratch.write("loop.cti", "INCLUDE t.ctb\n");
  const CompiledContractionTable compiled =
      compileContractionTableSource(scratch, "include sub/part.cti\ninclude loop.cti\nalways b 12\n");
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, scratch.file("sub/part.cti") + "[2]: opcode not defined: bogus\n" +
                                   "data file include loop: " + scratch.file("t.ctb") + "\n");

  // The file holding the looping include stops there; the others go on.
  EXPECT_NE(findContractionCharacter(compiled.table.get(), 'a'), nullptr);
  // The rule for b stands after both includes, so its entry proves that compiling resumed in
  // "t.ctb" after the loop was reported.
  EXPECT_NE(findContractionCharacter(compiled.table.get(), 'b'), nullptr);
}

TEST(ContractionCompiler, MissingFileGivesNoTable) {
  ScratchDirectory scratch;
  const CompiledContractionTable compiled = compileContractionTableFile(scratch.file("none.ctb"));
  EXPECT_FALSE(compiled.table);
  // Only this part of the message is looked for, so text around it does not matter.
  EXPECT_NE(compiled.messages.find("cannot open file: " + scratch.file("none.ctb")), std::string::npos)
      << compiled.messages;
}

TEST(ContractionTablePaths, NamesAndExtensions) {
  struct PathCase {
    const char *name;
    const char *path;
  };
  // The extension is added only to a name that has none, so "my.table" stays as it is. An absolute
  // name is not put under the tables directory but still gets its extension.
  for (const PathCase &c : {PathCase{"en-us-g2", "/tables/Contraction/en-us-g2.ctb"},
                            PathCase{"en-us-g2.ctb", "/tables/Contraction/en-us-g2.ctb"},
                            PathCase{"my.table", "/tables/Contraction/my.table"}, PathCase{"/abs/t", "/abs/t.ctb"}}) {
    char *path = makeContractionTablePath("/tables", c.name);
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, c.path) << c.name;
    // The path is allocated for the caller, who releases it with free.
    std::free(path);
  }

  // This call works on the name alone and adds no directory; its result is also the caller's to
  // free, even when the name comes back unchanged.
  char *withExtension = ensureContractionTableExtension("x");
  EXPECT_STREQ(withExtension, "x.ctb");
  std::free(withExtension);
  withExtension = ensureContractionTableExtension("x.cti");
  EXPECT_STREQ(withExtension, "x.cti");
  std::free(withExtension);
}

}  // namespace
