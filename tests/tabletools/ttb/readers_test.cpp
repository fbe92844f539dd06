// The readers of the binary, liblouis-style and GNOME Braille forms.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/tabletools/ttb/ttb_test_support.h"

namespace {

// Feeds small tables to the readers and checks two results of each run: the dots a character has
// in the finished build, and the text printed to standard error. Binary and liblouis-style tables
// go through readWithFormat, which finds the reader and its dot map by format name, while the
// GNOME reader is called directly. A lookup gives -1 for an undefined character and 0 for one
// defined with an empty cell, so the two must not be confused when a case is added. A faulty line
// costs only what it would have defined, but a binary table that is too short gives no build.
std::string bytes256(unsigned char fill) { return std::string(256, static_cast<char>(fill)); }

// The byte at index n holds the dots of code n, and the format's dot map says which dot each bit
// stands for. The same bytes are read twice, so a difference between the two results can only come
// from the format.
TEST(BinaryReader, ByteIsTheDotsOfTheCodeThroughTheDotMap) {
  std::string table = bytes256(0);
  table['a'] = 0x01;
  table['b'] = 0x06;  // bits 0x02 and 0x04
  table[0x80] = static_cast<char>(0xC0);

  const ReadTable a2b = readWithFormat("a2b", table);
  ASSERT_TRUE(a2b.build);
  EXPECT_EQ(dotsIn(a2b.build.get(), 'a'), dotsOf("1"));
  EXPECT_EQ(dotsIn(a2b.build.get(), 'b'), dotsOf("23"));
  // Code 0x80 of the default code page is U+00C7.
  EXPECT_EQ(dotsIn(a2b.build.get(), 0xC7), dotsOf("78"));
  // Code 'c' kept the fill byte 0, which defines it with an empty cell; an undefined character
  // would give -1.
  EXPECT_EQ(dotsIn(a2b.build.get(), 'c'), 0);

  // In sbl the file's second bit carries dot 4 and its third dot 2.
  const ReadTable sbl = readWithFormat("sbl", table);
  ASSERT_TRUE(sbl.build);
  EXPECT_EQ(dotsIn(sbl.build.get(), 'b'), dotsOf("24"));
  EXPECT_EQ(sbl.messages, "");
}

// One byte short of 256 is enough to lose the whole table. The message names the file as it was
// passed in and has no line number, as a binary table has no lines.
TEST(BinaryReader, ShortTableIsRefused) {
  const ReadTable read = readWithFormat("a2b", std::string(255, '\0'), "short.a2b");
  EXPECT_FALSE(read.build);
  EXPECT_EQ(read.messages, "table too short: short.a2b\n");
}

// The first 256 bytes fill the table and the rest is ignored, so a longer file still gives a
// build. 0x3F is dots 1 to 6.
TEST(BinaryReader, BytesAfterTheTableAreNotRead) {
  const ReadTable read = readWithFormat("a2b", bytes256(0x3F) + "trailing");
  ASSERT_TRUE(read.build);
  EXPECT_EQ(dotsIn(read.build.get(), 'z'), 0x3F);
}

// One table line and its expected outcome, used by both the liblouis and the GNOME suites. For a
// dropped line the character is one the line might have defined by mistake, such as 'o' for
// "include other.cti".
struct LineCase {
  const char *line;
  Character character;  // looked up afterwards
  int dots;             // -1: not defined
  const char *message;  // after "t[1]: ", or "" for none
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// LineCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const LineCase &lineCase, std::ostream *stream) { *stream << '"' << lineCase.line << '"'; }

class LiblouisLine : public testing::TestWithParam<LineCase> {};

// The case is the first line of a table named "t", hence the "t[1]: " before its message. The
// build must exist even when the line is dropped.
TEST_P(LiblouisLine, DefinesOrIsDroppedWithItsMessage) {
  const LineCase &expected = GetParam();
  const ReadTable read = readWithFormat("ctb", std::string(expected.line) + "\n");
  ASSERT_TRUE(read.build) << read.messages;
  // With no message expected, the output has to be empty, so a stray warning fails the case too.
  EXPECT_EQ(read.messages, *expected.message ? std::string("t[1]: ") + expected.message + "\n" : "");
  EXPECT_EQ(dotsIn(read.build.get(), expected.character), expected.dots);
}

// Directives and the \X escape are accepted in either letter case, and words after the dots are
// ignored. Letters among the dots are skipped, so "2a8x" gives dots 2 and 8. A missing dots
// operand is reported but still defines the character, with an empty cell (0, not -1).
INSTANTIATE_TEST_SUITE_P(Lines, LiblouisLine,
                         testing::Values(LineCase{"space \\s 0", ' ', 0, ""},
                                         LineCase{"letter \\x41 1", 'A', dotsOf("1"), ""},
                                         LineCase{"LETTER \\X00e9 12 trailing words", 0xE9, dotsOf("12"), ""},
                                         LineCase{"punctuation \\\\ 34", '\\', dotsOf("34"), ""},
                                         LineCase{"sign \\T 5", '\t', dotsOf("5"), ""},
                                         LineCase{"digit 1 2a8x", '1', dotsOf("28"), ""},
                                         LineCase{"letter \\x1F600 1", 0x1F600, dotsOf("1"), ""},
                                         LineCase{"hyphen -", '-', 0, "braille representation not specified"},
                                         LineCase{"math + 1-2", '+', -1, "no support for multi-cell 1-2"},
                                         LineCase{"pass2 @1 @2", '@', -1, "unknown lib louis directive: pass2"},
                                         LineCase{"include other.cti", 'o', -1, "no support for include"},
                                         LineCase{"letter \\q 1", 'q', -1, "unknown escape sequence: \\q"},
                                         LineCase{"letter \\x 1", 'x', -1, "unknown escape sequence: \\x"},
                                         // Above the last code point: no character at all, the line goes.
                                         LineCase{"uplow \\x110000a 1", 'a', -1, "unknown escape sequence: \\x"}));

// Covers an operand that is complete, one with a bad escape and one that is too short. The exact
// message check at the end also shows that the short one, "uplow C 3", is accepted silently.
TEST(LiblouisReader, UplowDefinesBothLetters) {
  const ReadTable read = readWithFormat("ctb", "uplow Aa 1\nuplow \\qb 2\nuplow C 3\n");
  ASSERT_TRUE(read.build);
  EXPECT_EQ(dotsIn(read.build.get(), 'A'), dotsOf("1"));
  EXPECT_EQ(dotsIn(read.build.get(), 'a'), dotsOf("1"));
  // A reported escape leaves its place undefined; the other letter counts.
  EXPECT_EQ(dotsIn(read.build.get(), 'b'), dotsOf("2"));
  // An operand with too few characters defines those it has.
  EXPECT_EQ(dotsIn(read.build.get(), 'C'), dotsOf("3"));
  EXPECT_EQ(read.messages, "t[2]: unknown escape sequence: \\q\n");
  // The first character given a pattern reads back from it.
  EXPECT_EQ(textTableBuildHeader(read.build.get())->toCharacter[dotsOf("1")], 'A');
}

class GnomeLine : public testing::TestWithParam<LineCase> {};

TEST_P(GnomeLine, DefinesOrIsDroppedWithItsMessage) {
  const LineCase &expected = GetParam();
  // This reader takes only a name and a stream, with no dot map: its cells are Unicode braille
  // patterns, whose dots are fixed.
  const ReadTable read = readFromText(readGnomeBrailleTable, std::string(expected.line) + "\n");
  ASSERT_TRUE(read.build) << read.messages;
  EXPECT_EQ(read.messages, *expected.message ? std::string("t[1]: ") + expected.message + "\n" : "");
  EXPECT_EQ(dotsIn(read.build.get(), expected.character), expected.dots);
}

// Braille patterns start at U+2800 and the low byte holds the dots: U+2801 is dot 1 and ⣿, U+28FF,
// is 0xFF. The blank pattern therefore defines x with 0. Anything outside the patterns is refused
// as a cell, as in "U+0041 U+0041".
INSTANTIATE_TEST_SUITE_P(
    Lines, GnomeLine,
    testing::Values(LineCase{"UNICODE-CHAR U+0041 U+2801", 'A', dotsOf("1"), ""},
                    LineCase{"UCS-CHAR é ⣿", 0xE9, 0xFF, ""}, LineCase{"ucs-char x ⠀", 'x', 0, ""},
                    LineCase{"UCS-CHAR xy ⠁", 'x', -1, "multi-character string not supported"},
                    LineCase{"UCS-CHAR x ⠁⠁", 'x', -1, "multi-cell braille representation not supported"},
                    LineCase{"UCS-CHAR x y", 'x', -1, "invalid braille representation"},
                    LineCase{"UNICODE-CHAR U+0041 U+0041", 'A', -1, "invalid braille representation"},
                    LineCase{"UNICODE-CHAR U+ U+2801", 'A', -1, "invalid Unicode character: U+"},
                    LineCase{"UNICODE-CHAR U+00G1 U+2801", 'A', -1, "invalid Unicode character: U+00G1"},
                    LineCase{"UNICODE-CHAR U+110000 U+2801", 'A', -1, "invalid Unicode character: U+110000"},
                    LineCase{"ENCODING latin1", 'l', -1, "unsupported character encoding: latin1"},
                    LineCase{"ENCODING utf-8", 'u', -1, ""},
                    LineCase{"UCS-BLOCK END", 'E', -1, "unexpected UCS block action: END (expecting START)"},
                    LineCase{"NAME x", 'x', -1, "unknown gnome braille main directive: NAME"}));

// A second START is reported but leaves the block open, so the line for b after it still counts.
TEST(GnomeReader, BlockLinesAreCharactersAndPatterns) {
  const ReadTable read = readFromText(readGnomeBrailleTable,
                                      "ENCODING UTF-8\n"
                                      "UCS-BLOCK START\n"
                                      "a ⠁\n"
                                      "UCS-BLOCK START\n"
                                      "b ⠃\n"
                                      "UCS-BLOCK END\n"
                                      "c ⠉\n");
  ASSERT_TRUE(read.build);
  EXPECT_EQ(dotsIn(read.build.get(), 'a'), dotsOf("1"));
  EXPECT_EQ(dotsIn(read.build.get(), 'b'), dotsOf("12"));
  // Outside the block a bare character is an unknown directive.
  EXPECT_EQ(dotsIn(read.build.get(), 'c'), -1);
  EXPECT_EQ(read.messages,
            "t[4]: unexpected UCS block action: START (expecting END)\n"
            "t[7]: unknown gnome braille main directive: c\n");
}

// The missing END is noticed only when the text runs out, so its message has no line number. The
// second read checks that the open block isn't carried over into the next call.
TEST(GnomeReader, UnterminatedBlockStillGivesTheTable) {
  const ReadTable read = readFromText(readGnomeBrailleTable, "UCS-BLOCK START\na ⠁\n");
  ASSERT_TRUE(read.build);
  EXPECT_EQ(dotsIn(read.build.get(), 'a'), dotsOf("1"));
  EXPECT_EQ(read.messages, "unterminated UCS block\n");

  // The next table starts outside a block.
  const ReadTable next = readFromText(readGnomeBrailleTable, "a ⠁\n");
  EXPECT_EQ(next.messages, "t[1]: unknown gnome braille main directive: a\n");
}

TEST(GnomeReader, DelegateReadsTheNamedFile) {
  ScratchDirectory scratch;
  scratch.write("sub/more.txt", "UNICODE-CHAR U+0062 U+2803\n");
  // DELEGATE comes first, so finding 'a' afterwards shows that reading goes on in the main file
  // once the named one is done. Both files fill the same build.
  const std::string main = scratch.write("main.txt",
                                         "DELEGATE FILE sub/more.txt\n"
                                         "UNICODE-CHAR U+0061 U+2801\n");
  FILE *stream = std::fopen(main.c_str(), "r");
  ASSERT_NE(stream, nullptr);
  OwnedTextTableBuild build(readGnomeBrailleTable(main.c_str(), stream));
  // The reader leaves the stream open for its caller. Closing it before the assertion keeps it
  // from leaking if the build is null.
  std::fclose(stream);
  ASSERT_TRUE(build);
  EXPECT_EQ(dotsIn(build.get(), 'a'), dotsOf("1"));
  EXPECT_EQ(dotsIn(build.get(), 'b'), dotsOf("12"));
}

}  // namespace
