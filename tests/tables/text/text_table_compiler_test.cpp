// The ".ttb" compiler: directives, operands and their messages, includes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/charset.h"
#include "core/datafile/datafile.h"
#include "tables/text/text_table_compiler.h"
#include "tests/tables/text/text_table_helpers.h"

namespace {

// One line of source with the result it must give. A dropped line is expected to leave its
// character undefined (-1) and to produce exactly one message.
struct LineCase {
  const char *line;
  Character character;  // looked up afterwards (0 when only the message counts)
  int dots;             // expected dots, or -1 for "not defined"
  const char *message;  // expected warning after "t.ttb[1]: ", or "" for none
};

// Makes the test framework name a failing case by its source line instead of dumping the bytes of
// the struct.
void PrintTo(const LineCase &lineCase, std::ostream *stream) { *stream << '"' << lineCase.line << '"'; }

class TextTableLine : public testing::TestWithParam<LineCase> {};

TEST_P(TextTableLine, CompilesOrIsDroppedWithItsMessage) {
  const LineCase &expected = GetParam();
  ScratchDirectory scratch;
  const CompiledTextTable compiled = compileTextTableSource(scratch, std::string(expected.line) + "\n");
  // A faulty line costs only itself: the table must be produced even when the line is dropped.
  ASSERT_TRUE(compiled.table) << compiled.messages;

  const std::string path = scratch.file("t.ttb");
  // The whole message text is compared, so a second warning fails the case as surely as a wrong
  // one. The [1] is the line number, counted from 1.
  EXPECT_EQ(compiled.messages, *expected.message ? path + "[1]: " + expected.message + "\n" : "");
  if (expected.character) {
    // Looks for the cell directly, so that an undefined character shows as null and not as a
    // fallback pattern.
    const unsigned char *cell = findTextTableCell(compiled.table.get(), expected.character);
    if (expected.dots < 0) {
      EXPECT_EQ(cell, nullptr);
    } else {
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(*cell, expected.dots);
    }
  }
}

// Dot n sets bit n - 1, in whatever order the digits come, so 87654321 gives 0xFF. A bare 0 means
// an empty cell and has to stand alone: 01 fails on the 1, and 10 fails on the 0. Inside
// parentheses spaces are allowed, 0 is not, and an empty pair is the empty cell. Text after a
// complete cell is ignored, as in (1)2. A bad character is reported whole, é and not its first
// byte.
INSTANTIATE_TEST_SUITE_P(
    Cells, TextTableLine,
    testing::Values(LineCase{"char a 1", 'a', 0x01, ""}, LineCase{"char a (1)", 'a', 0x01, ""},
                    LineCase{"char a ( 1 2 )", 'a', 0x03, ""}, LineCase{"char a 87654321", 'a', 0xFF, ""},
                    LineCase{"char a ()", 'a', 0x00, ""}, LineCase{"char A 0", 'A', 0x00, ""},
                    LineCase{"char A 0 anything after the cell", 'A', 0x00, ""}, LineCase{"char A (1)2", 'A', 0x01, ""},
                    LineCase{"char A 01", 'A', -1, "invalid dot number: 1"},
                    LineCase{"char A 00", 'A', -1, "invalid dot number: 0"},
                    LineCase{"char A 10", 'A', -1, "invalid dot number: 0"},
                    LineCase{"char A (10)", 'A', -1, "invalid dot number: 0"},
                    LineCase{"char A 19", 'A', -1, "invalid dot number: 9"},
                    LineCase{"char A 1é", 'A', -1, "invalid dot number: é"},
                    LineCase{"char A 112", 'A', -1, "duplicate dot number: 1"},
                    LineCase{"char A (1 2 1)", 'A', -1, "duplicate dot number: 1"},
                    LineCase{"char A (12", 'A', -1, "incomplete cell"},
                    LineCase{"char A (", 'A', -1, "incomplete cell"}, LineCase{"char A", 'A', -1, "cell not specified"},
                    LineCase{"char A 1-2", 'A', -1, "invalid dot number: -"}));

// Escapes are decoded before the operand is counted, so \\x41\\x42 is refused as the two
// characters AB, while an unknown escape is reported as written. A refused operand must not define
// its first letter, hence the check that 'a' or 'A' stays undefined.
INSTANTIATE_TEST_SUITE_P(Characters, TextTableLine,
                         testing::Values(LineCase{"char \\x41 1", 'A', 0x01, ""},
                                         LineCase{"char \\u00E9 1", 0xE9, 0x01, ""},
                                         LineCase{"char \\U0001F600 1", 0x1F600, 0x01, ""},
                                         LineCase{"char 😀 1", 0x1F600, 0x01, ""}, LineCase{"char \\s 0", ' ', 0x00, ""},
                                         LineCase{"char \\# 3456", '#', dotsOf("3456"), ""},
                                         LineCase{"char ab 1", 'a', -1, "not a single Unicode character: ab"},
                                         LineCase{"char \\x41\\x42 1", 'A', -1, "not a single Unicode character: AB"},
                                         LineCase{"char", 0, -1, "Unicode character not specified"},
                                         LineCase{"char \\q 1", 0, -1, "invalid escape sequence: \\q"}));

INSTANTIATE_TEST_SUITE_P(Directives, TextTableLine,
                         testing::Values(LineCase{"Char a 1", 'a', 0x01, ""}, LineCase{"CHAR a 1", 'a', 0x01, ""},
                                         LineCase{"GlYpH a 1", 'a', 0x01, ""},
                                         LineCase{"chars a 1", 'a', -1, "unknown text table directive: chars"},
                                         LineCase{"xyz", 0, -1, "unknown text table directive: xyz"},
                                         LineCase{"alias a", 0, -1, "Unicode character not specified"},
                                         LineCase{"alias ab c", 0, -1, "not a single Unicode character: ab"},
                                         LineCase{"byte \\u00e9 1", 0xE9, -1, "invalid escape sequence: \\u"},
                                         LineCase{"byte € 1", 0x20AC, -1, "invalid local character: €"},
                                         LineCase{"byte ab 1", 'a', -1, "invalid local character: ab"},
                                         LineCase{"byte", 0, -1, "local character not specified"},
                                         LineCase{"byte x 19", 'x', -1, "invalid dot number: 9"},
                                         LineCase{"   # a comment", 0, -1, ""}, LineCase{"   ", 0, -1, ""}));

TEST(TextTableCompiler, EveryDirectiveTogether) {
  // Has to come before the compilation, which converts the bytes 0x82 and 0x9C while it reads
  // their lines.
  ASSERT_NE(selectCharset("cp437"), nullptr);
  ScratchDirectory scratch;
  const CompiledTextTable compiled = compileTextTableSource(scratch,
                                                            "# glyph, then char on the same pattern\n"
                                                            "glyph x 12\n"
                                                            "char y 12\n"
                                                            "char z 3\n"
                                                            "glyph w 3\n"
                                                            "byte \\x82 14\n"
                                                            "byte \\x9C 15\n"
                                                            "alias \\u2160 z\n"
                                                            "alias \\u2161 \\u2160\n");
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, "");
  const TextTable *table = compiled.table.get();
  // 'x' came first, but a glyph never claims its pattern, so the later char line for 'y' owns it.
  EXPECT_EQ(textTableCharacterFor(table, dotsOf("12")), 'y');
  EXPECT_EQ(textTableCharacterFor(table, dotsOf("3")), 'z');
  EXPECT_EQ(textTableDotsFor(table, 'x'), dotsOf("12"));
  // The glyph after 'z' gets the cell without disturbing the owner, so 3 still leads to 'z' above.
  EXPECT_EQ(textTableDotsFor(table, 'w'), dotsOf("3"));
  EXPECT_EQ(textTableCharacterFor(table, dotsOf("14")), 0xE9);  // code page 437: 0x82 is é
  EXPECT_EQ(textTableDotsFor(table, 0xA3), dotsOf("15"));       // and 0x9C is £
  // Two hops: 0x2161 -> 0x2160 -> 'z', which has dot 3.
  EXPECT_EQ(textTableDotsFor(table, 0x2161), dotsOf("3"));
  EXPECT_EQ(table->header->aliasCount, 2u);
}

TEST(TextTableCompiler, CommentsOnlyGiveATableThatDefinesNothing) {
  ScratchDirectory scratch;
  const CompiledTextTable compiled = compileTextTableSource(scratch, "# nothing\n\n   # at all\n");
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, "");
  EXPECT_EQ(textTableDotsFor(compiled.table.get(), 'a'), 0xFF);
  // Even pattern 0 has no character of its own: a space is not assumed, it must be defined like
  // the rest.
  EXPECT_EQ(textTableCharacterFor(compiled.table.get(), 0), '?');
  EXPECT_EQ(compiled.table->header->aliasCount, 0u);
  // With no aliases the offset equals the size of the whole image and points just past its end, so
  // the count has to be checked before an entry is read.
  EXPECT_EQ(compiled.table->header->aliasesOffset, sizeof(TextTableHeader));
  EXPECT_EQ(compiled.table->size, sizeof(TextTableHeader));
}

TEST(TextTableCompiler, ProblemsNameTheirLinesAndTheRestIsKept) {
  ScratchDirectory scratch;
  const CompiledTextTable compiled = compileTextTableSource(scratch,
                                                            "char a 1\n"
                                                            "# comment\n"
                                                            "char b 9\n"
                                                            "char c 3\n"
                                                            "bogus\n"
                                                            "char d (4\n");
  ASSERT_TRUE(compiled.table);
  const std::string path = scratch.file("t.ttb");
  EXPECT_EQ(compiled.messages, path + "[3]: invalid dot number: 9\n" + path +
                                   "[5]: unknown text table directive: bogus\n" + path + "[6]: incomplete cell\n");
  // 'c' comes after the first bad line, which shows that compiling goes on.
  EXPECT_EQ(textTableDotsFor(compiled.table.get(), 'c'), dotsOf("3"));
  EXPECT_EQ(findTextTableCell(compiled.table.get(), 'b'), nullptr);
}

TEST(TextTableCompiler, ConditionsVariablesAndIncludes) {
  ScratchDirectory scratch;
  // The included file tests a variable that only the including file assigns, so variables have to
  // carry over into includes.
  scratch.write("sub/letters.tti",
                "char b 12\n"
                "ifvar upper\n"
                "char B 127\n"
                "endif\n");
  // A condition followed by a directive covers just that directive and needs no endif; one that
  // ends its line opens a block up to else or endif. The subtableExtension variable must expand to
  // .tti for the include to find the file written above.
  const CompiledTextTable compiled = compileTextTableSource(scratch,
                                                            "assign upper yes\n"
                                                            "assignDefault lower yes\n"
                                                            "ifvar lower char L 123\n"
                                                            "char a 1\n"
                                                            "include sub/letters\\{subtableExtension}\n"
                                                            "ifnotvar upper char X 1346\n"
                                                            "ifvar nothing\n"
                                                            "char Y 13456\n"
                                                            "else\n"
                                                            "char Z 1356\n"
                                                            "endif\n");
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, "");
  const TextTable *table = compiled.table.get();
  EXPECT_EQ(textTableDotsFor(table, 'b'), dotsOf("12"));
  // Defined only if the assignment of upper in the main file reaches the included file.
  EXPECT_EQ(textTableDotsFor(table, 'B'), dotsOf("127"));
  EXPECT_EQ(findTextTableCell(table, 'X'), nullptr);
  EXPECT_EQ(findTextTableCell(table, 'Y'), nullptr);
  // The variable named nothing is never assigned, so the else branch is compiled and 'Y' above is
  // skipped.
  EXPECT_EQ(textTableDotsFor(table, 'Z'), dotsOf("1356"));
  // assignDefault takes effect because lower has no value yet.
  EXPECT_EQ(textTableDotsFor(table, 'L'), dotsOf("123"));
}

TEST(TextTableCompiler, IncludeProblems) {
  ScratchDirectory scratch;
  // Includes the file that will include it. The second compilation below overwrites t.ttb in the
  // same directory and so closes the loop.
  scratch.write("loop.tti",
                "char c 14\n"
                "include t.ttb\n"
                "char d 145\n");
  const CompiledTextTable compiled = compileTextTableSource(scratch,
                                                            "char a 1\n"
                                                            "include missing.tti\n"
                                                            "char b 12\n");
  // A missing include stops the file that names it; what came before stays.
  ASSERT_TRUE(compiled.table);
  EXPECT_NE(compiled.messages.find("cannot open file: " + scratch.file("missing.tti")), std::string::npos)
      << compiled.messages;
  EXPECT_EQ(textTableDotsFor(compiled.table.get(), 'a'), dotsOf("1"));
  // Defined after the failed include, so it is never read.
  EXPECT_EQ(findTextTableCell(compiled.table.get(), 'b'), nullptr);

  const CompiledTextTable looping = compileTextTableSource(scratch,
                                                           "char a 1\n"
                                                           "include loop.tti\n"
                                                           "char b 12\n");
  ASSERT_TRUE(looping.table);
  // The loop is noticed when t.ttb comes up again while it is still being read: t.ttb -> loop.tti
  // -> t.ttb.
  EXPECT_NE(looping.messages.find("data file include loop: " + scratch.file("t.ttb")), std::string::npos)
      << looping.messages;
  EXPECT_EQ(textTableDotsFor(looping.table.get(), 'c'), dotsOf("14"));
  // The refused include ends loop.tti at that line: 'c' came before it and is kept, 'd' came after
  // it and is not.
  EXPECT_EQ(findTextTableCell(looping.table.get(), 'd'), nullptr);
}

// Unlike a missing include, a main file that cannot be opened gives no table at all, only the
// message.
TEST(TextTableCompiler, UnopenableFileGivesNoTable) {
  ScratchDirectory scratch;
  const CompiledTextTable compiled = compileTextTableFile(scratch.file("absent.ttb"));
  EXPECT_FALSE(compiled.table);
  EXPECT_NE(compiled.messages.find("cannot open file: " + scratch.file("absent.ttb")), std::string::npos)
      << compiled.messages;
}

TEST(TextTableCompiler, RunTakesAnyLineHandler) {
  // The text-table tool's readers bring their own handlers; the build is their data.
  ScratchDirectory scratch;
  const std::string path = scratch.write("lines.txt", "a\nb\n");
  FILE *stream = std::fopen(path.c_str(), "r");
  ASSERT_NE(stream, nullptr);
  auto handler = [](DataFile *file, void *data) -> int {
    auto *build = static_cast<TextTableBuild *>(data);
    const int line = file->lineNumber;
    // The result is 1 only when both operations succeed, and reading then goes on to the next
    // line.
    return defineTextTableCharacter(build, 'a' + line - 1, static_cast<unsigned char>(line)) &&
           addTextTableAlias(build, 'A' + line, 'a');
  };
  // Owned separately from the table: the build must still exist when finishTextTable reads it, and
  // it is released on its own at the end of the test.
  const OwnedTextTableBuild build(runTextTableCompiler(stream, path.c_str(), handler));
  // The stream stays with the caller, which opened it and closes it once the lines have been read.
  std::fclose(stream);
  ASSERT_NE(build, nullptr);
  OwnedTextTable table(finishTextTable(build.get()));
  EXPECT_EQ(textTableDotsFor(table.get(), 'b'), 2);
  EXPECT_EQ(textTableDotsFor(table.get(), 'C'), 1);
  // Two aliases from two lines show that the handler ran once for each.
  EXPECT_EQ(table->header->aliasCount, 2u);
}

}  // namespace
