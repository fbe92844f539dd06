// The built-in table: read like any compiled table, with its special patterns.
#include <gtest/gtest.h>

#include <set>

#include "tables/text/text_table.h"
#include "tests/tables/text/text_table_helpers.h"

namespace {

const TextTable *builtin() { return &builtinTextTable; }

TEST(BuiltinTextTable, Latin1IsABijectionButForDotsSevenAndEight) {
  std::set<unsigned> patterns;
  for (Character character = 0; character < 0x100; ++character) {
    // The no-break space has no cell of its own, which leaves 255 characters to check.
    if (character == 0xA0) continue;
    // Reads the cell itself, because textTableDotsFor would hide a missing character behind the
    // dots of the question mark.
    const unsigned char *cell = findTextTableCell(builtin(), character);
    ASSERT_NE(cell, nullptr) << codePoint(character);
    patterns.insert(*cell);
    EXPECT_EQ(textTableCharacterFor(builtin(), *cell), character);
  }
  // 255 characters with 255 different patterns leave exactly one of the 256 patterns unused, and
  // that is dots 7 and 8 alone.
  EXPECT_EQ(patterns.size(), 255u);
  EXPECT_EQ(patterns.count(dotsOf("78")), 0u);
  EXPECT_EQ(textTableCharacterFor(builtin(), dotsOf("78")), '?');
}

TEST(BuiltinTextTable, SampleCells) {
  struct Sample {
    Character character;
    const char *dots;
  };
  // Patterns may repeat outside Latin-1: 0x2588 shows all eight dots just as 0xCB does, and 0x2582
  // shows dots 7 and 8, although that pattern leads back to no character.
  const Sample samples[] = {
      {0x00, "478"},  {0x1F, "45678"}, {'A', "17"},      {'a', "1"},           {'0', "356"},       {'_', "456"},
      {0x7F, "4567"}, {0x80, "48"},    {0xA1, "23467"},  {0xAA, "8"},          {0xBA, "7"},        {0xCB, "12345678"},
      {0xD7, "167"},  {0xFF, "34568"}, {0x2500, "2356"}, {0x2588, "12345678"}, {0x2514, "123456"}, {0x2586, "235678"},
      {0x2571, "47"}, {0x2572, "18"},  {0x2573, "1478"}, {0x2580, "1245"},     {0x2582, "78"},     {0x2584, "3678"},
  };
  for (const Sample &sample : samples) {
    EXPECT_EQ(textTableDotsFor(builtin(), sample.character), dotsOf(sample.dots)) << codePoint(sample.character);
  }
  EXPECT_EQ(textTableDotsFor(builtin(), ' '), 0);
}

TEST(BuiltinTextTable, BoxDrawingHasNoReversePatterns) {
  unsigned defined = 0;
  for (Character character = 0x2500; character < 0x2600; ++character) {
    if (findTextTableCell(builtin(), character)) ++defined;
  }
  EXPECT_EQ(defined, 133u);
  for (unsigned dots = 0; dots < 0x100; ++dots) {
    // Every pattern leads to a character below 0x100, so the characters from 0x2500 up fill cells
    // without owning a pattern. The unsigned cast keeps a negative value from passing as small.
    EXPECT_LT(static_cast<uint32_t>(textTableCharacterFor(builtin(), static_cast<unsigned char>(dots))), 0x100u);
  }
  // Gaps of the box-drawing row fall back to the question mark.
  EXPECT_EQ(textTableDotsFor(builtin(), 0x2581), textTableDotsFor(builtin(), '?'));
}

TEST(BuiltinTextTable, Aliases) {
  EXPECT_EQ(builtin()->header->aliasCount, 992u);
  // The no-break space must have no cell, since a definition would win over its alias to the
  // space.
  EXPECT_EQ(findTextTableCell(builtin(), 0xA0), nullptr);
  struct Sample {
    Character from;
    Character to;
  };
  // Mostly the ends of ranges, where a wrong start or length shows first. 0x1D7CE and 0x1D7D8 are
  // ten apart and both give '0', because the digits there repeat in runs of ten.
  const Sample samples[] = {
      {0x00A0, ' '},  {0x2002, ' '},  {0x200A, ' '},  {0x202F, ' '},  {0x205F, ' '},  {0x2460, '1'},  {0x2468, '9'},
      {0x24EA, '0'},  {0x249C, 'a'},  {0x24B5, 'z'},  {0x24B6, 'A'},  {0x24CF, 'Z'},  {0x24D0, 'a'},  {0x24E9, 'z'},
      {0xFF10, '0'},  {0xFF19, '9'},  {0xFF21, 'A'},  {0xFF5A, 'z'},  {0x1D400, 'A'}, {0x1D419, 'Z'}, {0x1D41A, 'a'},
      {0x1D433, 'z'}, {0x1D434, 'A'}, {0x1D670, 'A'}, {0x1D68A, 'a'}, {0x1D6A3, 'z'}, {0x1D7CE, '0'}, {0x1D7D8, '0'},
      {0x1D7FF, '9'}, {0x1F110, 'A'}, {0x1F129, 'Z'}, {0x1F130, 'A'}, {0x1F150, 'A'}, {0x1F189, 'Z'},
  };
  for (const Sample &sample : samples) {
    const TextTableAlias *alias = findTextTableAlias(builtin(), sample.from);
    ASSERT_NE(alias, nullptr) << codePoint(sample.from);
    EXPECT_EQ(alias->to, sample.to) << codePoint(sample.from);
    EXPECT_EQ(textTableDotsFor(builtin(), sample.from), textTableDotsFor(builtin(), sample.to));
  }
  // Just outside the ranges.
  for (Character outside : {0x2001, 0x200B, 0x2469, 0x24EB, 0xFF1A, 0x1D3FF, 0x1D6A4, 0x1D7CD, 0x1F12A, 0x1F18A}) {
    // A range running one too far would be caught here: 0x2468 gives '9', so 0x2469 would give
    // ':', the next code.
    EXPECT_EQ(findTextTableAlias(builtin(), outside), nullptr) << codePoint(outside);
  }
}

}  // namespace
