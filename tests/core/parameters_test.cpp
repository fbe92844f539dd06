/*
 * Checks the parsing of "name=value" lists into arrays of strings, where a value's position is
 * that of its name in a null-terminated name table. One group of cases covers comma-separated
 * lists with optional qualifiers, another the failures and their log messages, and the last the
 * '+'-separated identifiers. Successful results go through valuesOf, which copies the strings and
 * frees the array, so a result must not be used after that call.
 */
#include "core/parameters.h"
#include "tests/support/captured_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::HasSubstr;

namespace {

// The order matters: "name" fills slot 0 and "baud" slot 1 of the result. The null ends the table.
const char *const portNames[] = {"name", "baud", nullptr};
const char *const serialNames[] = {"name", "baud", "dataBits", "stopBits", "parity", "flowControl", nullptr};

// The values, or nothing when parsing failed.
std::vector<std::string> valuesOf(StringArray values) {
  std::vector<std::string> texts;
  if (values) {
    // A parameter that was not given holds an empty string, not null, so the walk reaches the last
    // slot.
    for (char **value = values; *value; value += 1) texts.emplace_back(*value);
    freeStringArray(values);
  }
  return texts;
}

}  // namespace

TEST(ParseParameterList, AppliesItemsByAbbreviationAndQualifier) {
  struct Case {
    const char *qualifier;
    const char *text;
    std::vector<std::string> values;
  };
  // Names match by abbreviation and without regard to case, so "n=x" sets "name". A repeated name
  // takes the last value, and only the first '=' splits an item: "name=a=b" gives "a=b". With the
  // qualifier "serial", "usb:baud=1" is passed over, while an item with no qualifier, such as
  // "name=x", still applies.
  const Case cases[] = {
      {"serial", "serial:baud=9600,usb:baud=1", {"", "9600"}},
      {nullptr, "", {"", ""}},
      {nullptr, nullptr, {"", ""}},
      {nullptr, ",,b=1,,", {"", "1"}},
      {nullptr, "NAME=COM1,Baud=2400", {"COM1", "2400"}},
      {nullptr, "n=x,baud=1,baud=2", {"x", "2"}},
      {nullptr, "name=a=b", {"a=b", ""}},
      {nullptr, "name=", {"", ""}},
      // A qualifier must match exactly, and a foreign item's name is never checked.
      {"serial", "Serial:baud=1,ser:baud=2", {"", ""}},
      {"serial", "usb:speed=1,usb:=1,name=x", {"x", ""}},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.text ? test.text : "(null)");
    EXPECT_EQ(valuesOf(parseParameterList(portNames, test.qualifier, test.text)), test.values);
  }
  EXPECT_EQ(valuesOf(parseParameterList(nullptr, nullptr, "")), std::vector<std::string>{});
}

TEST(ParseParameterList, EveryProblemIsLoggedAndFails) {
  struct Case {
    const char *const *names;
    const char *qualifier;
    const char *text;
    const char *message;
  };
  // One bad item fails the whole list: in "name=x,baud,b=1" the items around "baud" are valid, yet
  // the result is null. A message about a missing name or qualifier, or an unsupported name,
  // quotes the item in full, qualifier included.
  const Case cases[] = {
      {portNames, nullptr, "baud", "missing parameter value: baud"},
      {portNames, nullptr, "name=x,baud,b=1", "missing parameter value: baud"},
      {portNames, "serial", ":x=1", "missing parameter qualifier: :x=1"},
      {portNames, nullptr, "=1", "missing parameter name: =1"},
      {portNames, "serial", "serial:=1", "missing parameter name: serial:=1"},
      {portNames, nullptr, "speed=1", "unsupported parameter: speed=1"},
      {portNames, nullptr, "bauds=1", "unsupported parameter: bauds=1"},
      // Without a qualifier to look for, a ':' belongs to the name.
      {portNames, nullptr, "serial:baud=1", "unsupported parameter: serial:baud=1"},
      {nullptr, nullptr, "a=1", "unsupported parameter: a=1"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.text);
    CapturedStderr captured;
    StringArray values = parseParameterList(test.names, test.qualifier, test.text);
    std::string output = captured.take();
    EXPECT_EQ(values, nullptr);
    freeStringArray(values);
    // The added newline makes the match reach the end of the message, so extra text after the
    // quoted item would fail the test.
    EXPECT_THAT(output, HasSubstr(std::string(test.message) + "\n"));
  }
}

TEST(ApplyParameterText, KeepsEarlierValues) {
  StringArray values = parseParameterList(portNames, nullptr, "name=COM1");
  // Stops the test here on null, because the next call writes into this array.
  ASSERT_NE(values, nullptr);
  // Updates the array in place and must get the name table it was made with, since slots are found
  // by position. The name set earlier stays.
  EXPECT_EQ(applyParameterText(values, portNames, nullptr, "baud=19200"), 1);
  EXPECT_EQ(valuesOf(values), (std::vector<std::string>{"COM1", "19200"}));
}

TEST(ParseIdentifierParameters, LeadingBareValueIsTheFirstParameter) {
  struct Case {
    const char *identifier;
    std::vector<std::string> values;
  };
  // Only the first item may lack a '='. Values land in table order, not text order:
  // "/dev/ttyUSB0+flow=hardware+d=7" puts "7" in slot 2 (dataBits) and "hardware" in slot 5
  // (flowControl).
  const Case cases[] = {
      {"COM2+baud=19200", {"COM2", "19200", "", "", "", ""}},
      {"COM1", {"COM1", "", "", "", "", ""}},
      {"baud=9600+parity=even", {"", "9600", "", "", "even", ""}},
      {"/dev/ttyUSB0+flow=hardware+d=7", {"/dev/ttyUSB0", "", "7", "", "", "hardware"}},
      {"", {"", "", "", "", "", ""}},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.identifier);
    EXPECT_EQ(valuesOf(parseIdentifierParameters(serialNames, test.identifier)), test.values);
  }

  CapturedStderr captured;
  // "fast" has no '=' and is not the first item, so it counts as a parameter without a value.
  EXPECT_EQ(parseIdentifierParameters(serialNames, "COM1+fast"), nullptr);
  EXPECT_THAT(captured.take(), HasSubstr("missing parameter value: fast\n"));
}
