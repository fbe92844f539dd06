/*
 * Checks the text parsers for integers, floats, word choices and log levels. They share one
 * contract: the return value tells success, and the result is written through a pointer only when
 * there is a value to store. Each case therefore starts from 77, a number that no case expects as
 * a parsed value, so a stray write on failure shows up. The tables run from ordinary input to the
 * limits of the type and to text with something left over.
 */
#include "core/parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

// Each case gives the text and the value it yields, or nothing when it must
// fail and leave the result as it was.

TEST(ParseInteger, SignedAcceptsBaseZeroFormsAndRefusesWhatDoesNotFit) {
  struct Case {
    const char *text;
    std::optional<int> expected;
  };
  // A leading 0x means hexadecimal and a leading 0 octal, so "010" is 8, while "08" fails because
  // 8 is no octal digit. "0x" has no digits after its prefix. The lowest int is written as a
  // subtraction because 2147483648 does not fit an int literal.
  const Case cases[] = {
      {"10", 10},
      {"-5", -5},
      {"0x1F", 31},
      {"010", 8},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", {}},
      {"-2147483649", {}},
      {"99999999999999999999", {}},
      {"", {}},
      {"12a", {}},
      {"1 ", {}},
      {"0x", {}},
      {"08", {}},
  };
  for (const Case &test : cases) {
    int value = 77;
    EXPECT_EQ(parseSignedInteger(&value, test.text), test.expected.has_value()) << test.text;
    EXPECT_EQ(value, test.expected.value_or(77)) << test.text;
  }
}

TEST(ParseInteger, UnsignedRefusesAMinusSign) {
  struct Case {
    const char *text;
    std::optional<unsigned> expected;
  };
  // The C library's strtoul accepts a minus sign and wraps the value, so "-1" has to be refused
  // explicitly, also behind a space. 18446744073709551615 fits a 64-bit unsigned long but not a
  // 32-bit unsigned, so the range of the narrower type must be checked as well.
  const Case cases[] = {
      {"4294967295", 4294967295u},  {"0x10", 16u}, {"+7", 7u},  {"4294967296", {}},
      {"18446744073709551615", {}}, {"-1", {}},    {" -1", {}}, {"", {}},
  };
  for (const Case &test : cases) {
    unsigned value = 77;
    EXPECT_EQ(parseUnsignedInteger(&value, test.text), test.expected.has_value()) << test.text;
    EXPECT_EQ(value, test.expected.value_or(77)) << test.text;
  }
}

TEST(ParseInteger, BoundedChecksEachGivenBoundAndAcceptsEmptyText) {
  const int one = 1, three = 3;
  struct Case {
    const char *text;
    const int *minimum;
    const int *maximum;
    // Kept apart from the expected value because empty text succeeds without storing anything:
    // accepted is true and the value stays 77.
    bool accepted;
    int expected;
  };
  // Both bounds are inclusive, as "1" and "3" show for the range 1 to 3. A null bound leaves that
  // side open, so "-100" passes when only the maximum is given.
  const Case cases[] = {
      {"", &one, &three, true, 77},   {"2", &one, &three, true, 2},          {"1", &one, &three, true, 1},
      {"3", &one, &three, true, 3},   {"0", &one, &three, false, 77},        {"4", &one, &three, false, 77},
      {"x", &one, &three, false, 77}, {"-100", nullptr, &three, true, -100}, {"100000", &one, nullptr, true, 100000},
  };
  for (const Case &test : cases) {
    int value = 77;
    EXPECT_EQ(parseBoundedInteger(&value, test.text, test.minimum, test.maximum), test.accepted) << test.text;
    EXPECT_EQ(value, test.expected) << test.text;
  }
}

TEST(ParseFloat, WholeTextAndBounds) {
  struct Case {
    const char *text;
    std::optional<float> expected;
  };
  // "1e39" is valid as a double but exceeds the largest float, about 3.4e38, so it must fail and
  // not turn into infinity.
  const Case plain[] = {
      {"1.5", 1.5f}, {"-2e3", -2000.0f}, {"0x10", 16.0f}, {"", {}}, {"abc", {}}, {"1.5x", {}}, {"1e39", {}},
  };
  for (const Case &test : plain) {
    float value = 77;
    EXPECT_EQ(parseFloat(&value, test.text), test.expected.has_value()) << test.text;
    EXPECT_EQ(value, test.expected.value_or(77)) << test.text;
  }

  const float zero = 0, one = 1;
  // "nan" compares false with every number, so a test for "below minimum or above maximum" alone
  // would let it through. It must be refused here.
  const Case bounded[] = {
      {"0.5", 0.5f}, {"0", 0.0f}, {"1", 1.0f}, {"1.01", {}}, {"-0.1", {}}, {"nan", {}}, {"x", {}},
  };
  for (const Case &test : bounded) {
    float value = 77;
    EXPECT_EQ(parseBoundedFloat(&value, test.text, &zero, &one), test.expected.has_value()) << test.text;
    EXPECT_EQ(value, test.expected.value_or(77)) << test.text;
  }

  float value = 77;
  // Checked outside the table, where a case without an expected value means failure. Here empty
  // text succeeds and leaves the value alone.
  EXPECT_TRUE(parseBoundedFloat(&value, "", &zero, &one));
  EXPECT_EQ(value, 77);
}

TEST(PickChoice, FirstWordTheTextAbbreviates) {
  const char *const answers[] = {"no", "yes", nullptr};
  const char *const devices[] = {"beeper", "pcm", "midi", "fm", "pc", nullptr};
  struct Case {
    const char *text;
    const char *const *choices;
    std::optional<unsigned> expected;
  };
  // The first word that starts with the text wins, even over a later exact match: "pc" gives 1
  // (pcm), not 4 (pc). Empty text abbreviates the first word. Text longer than the word, such as
  // "yess", matches nothing.
  const Case cases[] = {
      {"", answers, 0u},     {"ye", answers, 1u}, {"YES", answers, 1u}, {"N", answers, 0u}, {"x", answers, {}},
      {"yess", answers, {}}, {"p", devices, 1u},  {"pc", devices, 1u},  {"m", devices, 2u}, {"fmx", devices, {}},
  };
  for (const Case &test : cases) {
    unsigned index = 77;
    EXPECT_EQ(pickChoice(&index, test.text, test.choices), test.expected.has_value()) << test.text;
    EXPECT_EQ(index, test.expected.value_or(77)) << test.text;
  }
}

TEST(PickChoice, YesNoAndOnOffTakeAbbreviations) {
  using Parser = bool (*)(unsigned *, const char *);
  struct Case {
    Parser parser;
    const char *text;
    std::optional<unsigned> expected;
  };
  // Empty text yields 0, the false word. "yeah" begins like "yes" but is not a prefix of it, so it
  // fails.
  const Case cases[] = {
      {parseYesNo, "y", 1u},
      {parseYesNo, "Y", 1u},
      {parseYesNo, "ye", 1u},
      {parseYesNo, "no", 0u},
      {parseYesNo, "", 0u},
      {parseYesNo, "on", {}},
      {parseYesNo, "yeah", {}},
      {parseOnOff, "on", 1u},
      {parseOnOff, "OFF", 0u},
      {parseOnOff, "of", 0u},
      // "o" abbreviates both words; the false word comes first.
      {parseOnOff, "o", 0u},
      {parseOnOff, "", 0u},
      {parseOnOff, "yes", {}},
  };
  for (const Case &test : cases) {
    unsigned value = 77;
    EXPECT_EQ(test.parser(&value, test.text), test.expected.has_value()) << test.text;
    EXPECT_EQ(value, test.expected.value_or(77)) << test.text;
  }
}

TEST(ParseLogLevel, NameAbbreviationsInLevelOrderOrANumberBelowEight) {
  struct Case {
    const char *text;
    std::optional<unsigned> expected;
  };
  // Names are tried from level 0 upwards, so "e" gives 0 although "err" gives 3. Unlike the yes/no
  // and on/off parsers, this one refuses empty text. Numbers stop at 7.
  const Case cases[] = {
      {"debug", 7u}, {"d", 7u}, {"e", 0u}, {"err", 3u}, {"WARN", 4u}, {"info", 6u},    {"c", 2u},
      {"5", 5u},     {"0", 0u}, {"8", {}}, {"-1", {}},  {"", {}},     {"verbose", {}}, {"errors", {}},
  };
  for (const Case &test : cases) {
    unsigned level = 77;
    EXPECT_EQ(parseLogLevel(&level, test.text), test.expected.has_value()) << test.text;
    EXPECT_EQ(level, test.expected.value_or(77)) << test.text;
  }
}
