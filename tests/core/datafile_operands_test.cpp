// Operands: string escapes and their bounds, cells, dot numbers, integers,
// the plain operand readers and keyword comparison.
#include <climits>
#include <string>

#include "tests/core/datafile_fixture.h"

using namespace datafile_test;

namespace {

// Checks the operand readers, first through whole directive lines and then by direct calls to the
// parsing functions. run writes one line, reads it through the recording table and folds the
// outcome into a single string, where a leading "! " marks a reported problem. This lets tables of
// Case pair a line with either its expanded value or its message. A separate handler, walkLine,
// moves back and forth in one line to check the cursor, and the last tests need no file at all.
class DataFileOperandTest : public DataFileTest {
 protected:
  // Runs one directive line; the result is what it recorded, or the problem
  // it reported (without file name and line number).
  std::string run(const std::string &line) {
    ReadOutcome outcome = read(line + "\n");
    std::string prefix = path() + "[1]: ";
    if (!outcome.log.empty()) {
      // A line that reports a problem must not record a value as well.
      EXPECT_TRUE(outcome.records.empty()) << line;
      EXPECT_EQ(outcome.log.compare(0, prefix.size(), prefix), 0) << outcome.log;
      // Cuts off the position in front and the newline at the end. A second message would stay in
      // the result and make the comparison fail.
      return "! " + outcome.log.substr(prefix.size(), outcome.log.size() - prefix.size() - 1);
    }
    EXPECT_EQ(outcome.records.size(), 1u) << line;
    return outcome.records.empty() ? "" : outcome.records[0];
  }
};

struct Case {
  const char *line;
  // A std::string with a length of its own, because one expected value has a zero in the middle.
  std::string expected;
};

TEST_F(DataFileOperandTest, ExpandsEscapes) {
  // Octal escapes take exactly three digits: \o777 is 511, or U+01FF, encoded as C7 BF, and \o1017
  // is the letter A followed by a plain 7. The expected literal is split after \xBF because C++
  // would otherwise read the A and 7 as more hex digits.
  const Case cases[] = {
      {"string \\x41\\s\\u0042", "A B"},
      {"string \\\\\\#\\b\\f\\n\\r\\t\\v", std::string("\\#\b\f\n\r\t\v")},
      {"string \\#x", "#x"},
      {"string \\o101\\o777\\o1017",
       "A\xC7\xBF"
       "A7"},
      {"string \\X4a\\x4A", "JJ"},
      {"string \\u00e9\\U0001F600", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"string \\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"string a\\x00b", std::string("a\0b", 3)},
      {"local \\x41\\o102", "AB"},
  };
  for (const Case &testCase : cases) EXPECT_EQ(run(testCase.line), testCase.expected) << testCase.line;
}

TEST_F(DataFileOperandTest, RefusesInvalidEscapesQuotingThemUpToTheFault) {
  const Case cases[] = {
      {"string ab\\", "\\"},
      {"string \\q", "\\q"},
      {"string \\x4", "\\x4"},
      {"string \\x4g1", "\\x4g"},
      {"string \\o78", "\\o78"},
      {"string \\u12", "\\u12"},
      {"string \\U0011000", "\\U0011000"},
      {"string \\U00110000", "\\U00110000"},  // beyond Unicode
      {"string \\uD800x", "\\uD800"},         // a surrogate
      {"string \\{undefined}x", "\\{undefined}"},
      {"string \\{open", "\\{open"},
      {"string \\<no_such_character>", "\\<no_such_character>"},
      {"string \\<open", "\\<open"},
      {"local \\u0042", "\\u"},
      {"local \\U00000042", "\\U"},
      {"local \\<LATIN_SMALL_LETTER_A>", "\\<"},
      {"string \\x41\\é", "\\\xC3\xA9"},
  };
  for (const Case &testCase : cases) {
    EXPECT_EQ(run(testCase.line), "! invalid escape sequence: " + testCase.expected) << testCase.line;
  }
}

TEST_F(DataFileOperandTest, BoundsExpandedStringsAt254Characters) {
  EXPECT_EQ(run("string " + std::string(254, 'x')), std::string(254, 'x'));
  EXPECT_EQ(run("string " + std::string(255, 'x')), "! string operand too long");
  // The bound counts expanded characters, not written ones.
  std::string blanks;
  // 510 written characters that expand to 255.
  for (int index = 0; index < 255; index += 1) blanks += "\\s";
  EXPECT_EQ(run("string " + blanks), "! string operand too long");
  // Dropping two characters removes one whole escape and leaves exactly 254 blanks.
  EXPECT_EQ(run("string " + blanks.substr(2)), std::string(254, ' '));
}

TEST_F(DataFileOperandTest, ReportsMissingOperandsByTheirDescription) {
  // Trailing blanks do not count as an operand.
  EXPECT_EQ(run("string   "), "! string not specified");
  EXPECT_EQ(run("cells"), "! cells not specified");
  EXPECT_EQ(run("dot"), "! dot number not specified");
}

TEST_F(DataFileOperandTest, ParsesCells) {
  // Dot n sets bit n-1, so 1245 gives 01+02+08+10 = 1B and 78 gives 40+80 = C0. A 0 means an empty
  // cell and must stand alone, which is why 10, 00 and 01 fail, each naming the character found in
  // second place. For a missing cell the message quotes the rest of the operand from the fault,
  // and nothing when the operand ends there.
  const Case cases[] = {
      {"cells 1245-0-78", "1B,00,C0"},
      {"cells 0", "00"},
      {"cells 87654321", "FF"},
      {"cells 10", "! invalid dot number: 0"},
      {"cells 00", "! invalid dot number: 0"},
      {"cells 01", "! invalid dot number: 1"},
      {"cells 19", "! invalid dot number: 9"},
      {"cells 1é", "! invalid dot number: \xC3\xA9"},
      {"cells 11", "! dot specified more than once: 1"},
      {"cells 1--2", "! missing cell specification: -2"},
      {"cells -1", "! missing cell specification: -1"},
      {"cells 1-", "! missing cell specification"},
  };
  for (const Case &testCase : cases) EXPECT_EQ(run(testCase.line), testCase.expected) << testCase.line;
}

TEST_F(DataFileOperandTest, BoundsCellsAt255) {
  std::string cells = "1";
  std::string expected = "01";
  // Starts at 1 because the first cell is already in place, giving 255 cells; the extra one below
  // is the 256th.
  for (int index = 1; index < 255; index += 1) {
    cells += "-2";
    expected += ",02";
  }
  EXPECT_EQ(run("cells " + cells), expected);
  EXPECT_EQ(run("cells " + cells + "-3"), "! cells operand too long");
}

TEST_F(DataFileOperandTest, TakesSingleDotNumbers) {
  // The recorded number is the zero-based index, one less than the dot that was written.
  EXPECT_EQ(run("dot 1"), "0");
  EXPECT_EQ(run("dot 8"), "7");
  EXPECT_EQ(run("dot 9"), "! invalid braille dot number: 9");
  EXPECT_EQ(run("dot 12"), "! invalid braille dot number: 12");
  EXPECT_EQ(run("dot 0"), "! invalid braille dot number: 0");
}

TEST(DataFileOperandParsing, ParsesIntegersLikeStrtolButWholeAndInRange) {
  struct IntegerCase {
    const wchar_t *text;
    bool valid;
    int value;
  };
  // The prefix chooses the base, so 017 is 15 and 08 is invalid, since 8 is no octal digit. The
  // long row of zeros shows that the range check looks at the value and not at the number of
  // digits.
  const IntegerCase cases[] = {
      {L"42", true, 42},
      {L"-7", true, -7},
      {L"+7", true, 7},
      {L"0x1F", true, 31},
      {L"017", true, 15},
      {L"0", true, 0},
      {L"2147483647", true, INT_MAX},
      {L"-2147483648", true, INT_MIN},
      {L"0000000000000000000000000000000000000000000000000000000000000000000001", true, 1},
      {L"", false, 0},
      {L"12a", false, 0},
      {L"0x", false, 0},
      {L"08", false, 0},
      {L"2147483648", false, 0},
      {L"-2147483649", false, 0},
      {L"99999999999999999999", false, 0},
      {L"\x0661", false, 0},  // a digit, but not an ASCII one
  };
  for (const IntegerCase &testCase : cases) {
    // A marker that no case expects, to show that a refused text leaves the caller's variable
    // untouched.
    int value = -12345;
    bool valid = parseOperandInteger(&value, testCase.text, static_cast<unsigned>(wcslen(testCase.text)));
    EXPECT_EQ(valid, testCase.valid) << testCase.text;
    EXPECT_EQ(value, testCase.valid ? testCase.value : -12345) << testCase.text;
  }
  int value = 0;
  // The length ends the number, not a terminator: the text after 123 is not looked at.
  EXPECT_TRUE(parseOperandInteger(&value, L"123 and more", 3));
  EXPECT_EQ(value, 123);
}

// A handler that walks one line with the plain readers.
int walkLine(DataFile *file, void *data) {
  auto *records = static_cast<Records *>(data);
  OperandSpan span;
  Character character;

  // Blanks before the operand are skipped, and the cursor stops right after "word", at the tab.
  EXPECT_TRUE(takeOperand(file, &span, nullptr));
  records->push_back(utf8(span.characters, span.length));
  // Two back from the end of "word" is the r; reading it leaves the cursor before the d.
  EXPECT_TRUE(stepBackCharacters(file, 2));
  EXPECT_TRUE(takeLineCharacter(file, &character));
  records->push_back(utf8(&character, 1));
  // Only w, o and r can be taken back, because the line's leading blanks do not count. The refused
  // step leaves the cursor in place, so the next step of 3 reaches the w again.
  EXPECT_FALSE(stepBackCharacters(file, 4));
  EXPECT_TRUE(stepBackCharacters(file, 3));
  EXPECT_TRUE(takeOperand(file, &span, nullptr));
  records->push_back(utf8(span.characters, span.length));

  EXPECT_TRUE(takeLineCharacter(file, &character));
  records->push_back(utf8(&character, 1));
  // Skips the blanks in front and drops those at the end of the line, but keeps the double blank
  // inside.
  EXPECT_TRUE(takeRestOfLine(file, &span, nullptr));
  records->push_back(utf8(span.characters, span.length));
  EXPECT_FALSE(takeLineCharacter(file, &character));
  // Nothing is left, so the description given here turns up in the log as "nothing not specified".
  EXPECT_FALSE(takeOperand(file, &span, "nothing"));
  return 1;
}

TEST_F(DataFileOperandTest, PlainReadersWalkTheLine) {
  ReadOutcome outcome = readPath(scratch.write("t.ttb", "  word\t  rest of  the line \t\n"), walkLine);
  EXPECT_EQ(outcome.records, (Records{"word", "r", "word", "\t", "rest of  the line"}));
  EXPECT_EQ(outcome.log, problem(path(), 1, "unget character count out of range: 4 > 3") +
                             problem(path(), 1, "nothing not specified"));
}

TEST(DataFileKeywords, CompareWithoutRegardToCase) {
  EXPECT_EQ(compareKeyword("include", L"INCLUDE", 7), 0);
  EXPECT_TRUE(matchesKeyword("assignDefault", L"ASSIGNdefault", 13));
  EXPECT_GT(compareKeyword("abc", L"ab", 2), 0);
  EXPECT_LT(compareKeyword("ab", L"abc", 3), 0);
  EXPECT_LT(compareKeyword("abc", L"ABD", 3), 0);
  // The count covers the whole word read from the line, so a keyword that is merely its beginning
  // does not match.
  EXPECT_FALSE(matchesKeyword("char", L"chars", 4 + 1));
  EXPECT_EQ(compareKeywords("Glyph", "gLYPH"), 0);
  EXPECT_LT(compareKeywords("else", "endif"), 0);
  EXPECT_GT(compareKeywords("ifvar", "if"), 0);
}

TEST(DataFileDigits, ParseAndIndex) {
  unsigned long value = 0;
  // Each digit shifts the value four bits and adds itself: F, FA, FA9. The && keeps the calls in
  // that order.
  EXPECT_TRUE(parseHexDigit('f', &value) && parseHexDigit('A', &value) && parseHexDigit('9', &value));
  EXPECT_EQ(value, 0xFA9u);
  EXPECT_FALSE(parseHexDigit('g', &value));
  value = 0;
  EXPECT_TRUE(parseOctalDigit('7', &value) && parseOctalDigit('1', &value));
  EXPECT_EQ(value, 071u);
  EXPECT_FALSE(parseOctalDigit('8', &value));

  int index = -1;
  EXPECT_TRUE(dotCharacterToIndex('8', &index));
  EXPECT_EQ(index, 7);
  EXPECT_FALSE(dotCharacterToIndex('0', &index));
  // 0x10 is bit 4 alone. A value with two bits set, like 0x11, or with none has no single index
  // and is refused.
  EXPECT_TRUE(dotBitToIndex(0x10, &index));
  EXPECT_EQ(index, 4);
  EXPECT_FALSE(dotBitToIndex(0x11, &index));
  EXPECT_FALSE(dotBitToIndex(0, &index));
}

}  // namespace
