/*
 * Checks splitting, joining, prefix matching, integer scaling and the settings that are replaced
 * or extended in place. Most tests walk a table of inputs and expected results. Arrays and strings
 * handed back are on the heap, so each test frees them after its comparisons.
 */
#include "core/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Relies on the null pointer that ends the array, not on the count, so the two are checked
// independently.
std::vector<std::string> elementsOf(StringArray array) {
  std::vector<std::string> elements;
  for (char **element = array; *element; element += 1) elements.emplace_back(*element);
  return elements;
}

// Gives a null setting a text of its own, so that null and the empty string compare as different.
std::string settingText(const char *setting) { return setting ? setting : "(null)"; }

}  // namespace

TEST(SplitText, EveryDelimiterSplitsAndEmptyTextGivesNothing) {
  struct Case {
    const char *text;
    char delimiter;
    std::vector<std::string> elements;
  };
  const Case cases[] = {
      {"a,,b", ',', {"a", "", "b"}},
      {"", ',', {}},
      {nullptr, ',', {}},
      {",", ',', {"", ""}},
      {",a,", ',', {"", "a", ""}},
      {"/usr/bin::/bin", ':', {"/usr/bin", "", "/bin"}},
      {"a,b", ':', {"a,b"}},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.text ? test.text : "(null)");
    int count = -1;
    StringArray array = splitText(test.text, test.delimiter, &count);
    // Null and empty text must still give an array, with a count of 0 and just the ending null
    // pointer.
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(count, static_cast<int>(test.elements.size()));
    EXPECT_EQ(elementsOf(array), test.elements);
    freeStringArray(array);
  }
}

TEST(ConcatenateStrings, JoinsInOrderWithNothingBetween) {
  const char *const parts[] = {"/dev", "", "/ttyS0"};
  char *joined = concatenateStrings(parts, 3);
  EXPECT_STREQ(joined, "/dev/ttyS0");
  free(joined);

  // No parts still give an allocated empty string, which has to be freed like any other.
  joined = concatenateStrings(parts, 0);
  EXPECT_STREQ(joined, "");
  free(joined);
}

TEST(StringSettings, ReplaceAndExtendFrontAndBack) {
  enum Operation { REPLACE, EXTEND_BACK, EXTEND_FRONT };
  struct Case {
    const char *initial;
    Operation operation;
    const char *value;
    const char *expected;
  };
  // Replacing with null clears the setting, while replacing with "" stores an empty string.
  // Extending with null or "" changes nothing, so a null setting stays null and no stray comma
  // appears.
  const Case cases[] = {
      {nullptr, REPLACE, "x", "x"},         {"old", REPLACE, "x", "x"},       {"old", REPLACE, "", ""},
      {"old", REPLACE, nullptr, nullptr},   {nullptr, EXTEND_BACK, "x", "x"}, {"a", EXTEND_BACK, "b", "a,b"},
      {"a,b", EXTEND_FRONT, "c", "c,a,b"},  {"a", EXTEND_BACK, "", "a"},      {"a", EXTEND_FRONT, nullptr, "a"},
      {nullptr, EXTEND_FRONT, "", nullptr},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(settingText(test.initial) + " " + std::to_string(test.operation) + " " + settingText(test.value));
    // The setting must be on the heap because it is freed below and the calls may put another
    // string in its place.
    char *setting = test.initial ? strdup(test.initial) : nullptr;
    int result = test.operation == REPLACE ? replaceStringSetting(&setting, test.value)
                                           : extendStringSetting(&setting, test.value, test.operation == EXTEND_FRONT);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(settingText(setting), settingText(test.expected));
    free(setting);
  }
}

TEST(StartsWithIgnoringCase, NeedsTheWholePrefix) {
  EXPECT_TRUE(startsWithIgnoringCase("Serial:COM1", "serial"));
  EXPECT_TRUE(startsWithIgnoringCase("COM1", "com"));
  EXPECT_TRUE(startsWithIgnoringCase("anything", ""));
  EXPECT_FALSE(startsWithIgnoringCase("ser", "serial"));
  EXPECT_FALSE(startsWithIgnoringCase("xcom1", "com"));
}

TEST(ScaleInteger, RoundsIntoTheTargetRange) {
  struct Case {
    int value, from, to, expected;
  };
  // 50 of 255 is about 19.6 of 100 and gives 20, but 50 of 100 is exactly 127.5 of 255 and gives
  // 127. Both ends of a range must map exactly to the ends of the other.
  const Case cases[] = {
      {50, 255, 100, 20},   // the rounding term 255 / 200 is 1
      {50, 100, 255, 127},  // the rounding term is 0
      {0, 26, 255, 0},     {26, 26, 255, 255}, {255, 255, 100, 100}, {13, 26, 255, 127},
  };
  for (const Case &test : cases) {
    EXPECT_EQ(scaleInteger(test.value, test.from, test.to), test.expected)
        << test.value << " " << test.from << " " << test.to;
  }
}
