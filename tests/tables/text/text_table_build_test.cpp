// The image, the build operations and the lookups on tables built directly.
#include <gtest/gtest.h>

#include <cstddef>

#include "core/charset.h"
#include "tables/text/text_table.h"
#include "tests/tables/text/text_table_helpers.h"

namespace {

// The offsets pin the binary layout. toCharacter holds one four-byte character for each of 256
// patterns, so 512 + 1024 = 1536, and dotsDefined takes 32 bytes, which puts the alias fields at
// 1568 and 1572. Changing the size of one field shifts all those after it.
TEST(TextTableLayout, FiguresForTheWideCharacterType) {
  static_assert(sizeof(Character) == 4);
  EXPECT_EQ(offsetof(TextTableHeader, groups), 0u);
  EXPECT_EQ(offsetof(TextTableHeader, toCharacter), 512u);
  EXPECT_EQ(offsetof(TextTableHeader, dotsDefined), 1536u);
  EXPECT_EQ(offsetof(TextTableHeader, aliasesOffset), 1568u);
  EXPECT_EQ(offsetof(TextTableHeader, aliasCount), 1572u);
  EXPECT_EQ(sizeof(TextTableHeader), 1576u);
  EXPECT_EQ(sizeof(TextTableRow), 320u);
  EXPECT_EQ(sizeof(TextTablePlanes), 1024u);
  EXPECT_EQ(sizeof(TextTableAlias), 8u);

  // Header, then per new group a plane table, a row table and a row.
  TextTableBuild *build = createTextTableBuild();
  ASSERT_NE(build, nullptr);
  EXPECT_EQ(getTableAreaUsed(build->area), 1576u);
  ASSERT_TRUE(setTextTableCharacterDots(build, 'a', 1));
  EXPECT_EQ(getTableAreaUsed(build->area), 1576u + 1024 + 1024 + 320);
  ASSERT_TRUE(setTextTableCharacterDots(build, 'b', 1));  // same row
  EXPECT_EQ(getTableAreaUsed(build->area), 1576u + 1024 + 1024 + 320);
  // 0x10000 is in the same group as 'a', so the plane table exists already and only a row table
  // and a row are added, 1024 + 320 bytes.
  ASSERT_TRUE(setTextTableCharacterDots(build, 0x10000, 1));  // new plane
  EXPECT_EQ(getTableAreaUsed(build->area), 1576u + 1024 + 1024 + 320 + 1024 + 320);
  // An alias reserves the row of its source character, 320 bytes here, while the 8-byte alias
  // entries do not count in the area until the build is finished. 0x2003 lies in the same row and
  // adds nothing.
  ASSERT_TRUE(addTextTableAlias(build, 0x2002, ' '));  // new row only
  ASSERT_TRUE(addTextTableAlias(build, 0x2003, ' '));
  EXPECT_EQ(getTableAreaUsed(build->area), 1576u + 1024 + 1024 + 320 + 1024 + 320 + 320);
  OwnedTextTable table = finishBuild(build);
  EXPECT_EQ(table->size, 1576u + 1024 + 1024 + 320 + 1024 + 320 + 320 + 2 * 8);
  EXPECT_EQ(table->header->aliasCount, 2u);
  // Finishing puts the two 8-byte entries last, so they begin 16 bytes before the end of the
  // image.
  EXPECT_EQ(table->header->aliasesOffset, table->size - 16);
}

TEST(TextTableBuild, EveryGroupPlaneAndRowIsReachable) {
  // The values tell the lookup levels apart: 0x01020304 has a different number in each byte, and
  // 0x00410000 repeats the 0x41 of the first entry in another byte, so swapped levels would lead
  // to a wrong cell.
  const Character characters[] = {0x0041, 0x00FF, 0x1F600, 0x10FFFD, 0x7FFFFFFF, 0x01020304, 0x00410000};
  TextTableBuild *build = createTextTableBuild();
  unsigned char dots = 1;
  // Each character gets a pattern of its own, 1 to 7, so every reverse lookup below has a single
  // possible answer.
  for (Character character : characters) ASSERT_TRUE(defineTextTableCharacter(build, character, dots++));
  OwnedTextTable table = finishBuild(build);

  dots = 1;
  for (Character character : characters) {
    EXPECT_EQ(textTableDotsFor(table.get(), character), dots) << codePoint(character);
    EXPECT_EQ(textTableCharacterFor(table.get(), dots), character);
    ++dots;
  }
  // Neighbours in the same rows stay undefined.
  EXPECT_EQ(findTextTableCell(table.get(), 0x1F601), nullptr);
  // 0x1F700 is one row past 0x1F600 in the same plane: the row table exists but has no row for it.
  EXPECT_EQ(findTextTableRow(table.get(), 0x1F700), nullptr);
}

TEST(TextTableBuild, FirstCharacterGivenAPatternKeepsIt) {
  TextTableBuild *build = createTextTableBuild();
  ASSERT_TRUE(defineTextTableCharacter(build, 'a', dotsOf("1")));
  ASSERT_TRUE(defineTextTableCharacter(build, 'b', dotsOf("1")));
  EXPECT_EQ(textTableBuildHeader(build)->toCharacter[dotsOf("1")], 'a');

  // Moving 'a' frees pattern 1 for nobody and gives 'a' the free pattern 2.
  ASSERT_TRUE(defineTextTableCharacter(build, 'a', dotsOf("2")));
  // 'c' moves to a pattern that 'a' already holds: it does not take it over.
  ASSERT_TRUE(defineTextTableCharacter(build, 'c', dotsOf("3")));
  // 'c' gives up pattern 3, which it owned, and gains no reverse entry for pattern 2.
  ASSERT_TRUE(defineTextTableCharacter(build, 'c', dotsOf("2")));
  OwnedTextTable table = finishBuild(build);

  // 'b' still shows pattern 1 but never owned it, so when 'a' leaves, the reverse entry becomes
  // empty instead of passing to 'b'. The two directions may therefore differ: 'c' gives dot 2, but
  // dot 2 gives 'a'.
  EXPECT_EQ(textTableCharacterFor(table.get(), dotsOf("1")), '?');
  EXPECT_EQ(textTableCharacterFor(table.get(), dotsOf("2")), 'a');
  EXPECT_EQ(textTableCharacterFor(table.get(), dotsOf("3")), '?');
  EXPECT_EQ(textTableDotsFor(table.get(), 'b'), dotsOf("1"));
  EXPECT_EQ(textTableDotsFor(table.get(), 'c'), dotsOf("2"));
}

TEST(TextTableBuild, GlyphsAndUndefining) {
  TextTableBuild *build = createTextTableBuild();
  // Setting the dots alone fills the cell of 'x' without claiming the pattern, so 'y' can still
  // become the owner of pattern 12 below.
  ASSERT_TRUE(setTextTableCharacterDots(build, 'x', dotsOf("12")));
  EXPECT_NE(textTableBuildCell(build, 'x'), nullptr);
  EXPECT_EQ(textTableBuildCell(build, 'y'), nullptr);
  EXPECT_EQ(textTableBuildRow(build, 0x4E00, 0), nullptr);  // looking creates nothing
  ASSERT_TRUE(defineTextTableCharacter(build, 'y', dotsOf("12")));
  ASSERT_TRUE(defineTextTableCharacter(build, 'z', dotsOf("3")));
  // 'z' owns pattern 3, so undefining it has to clear both its cell and the reverse entry.
  undefineTextTableCharacter(build, 'z');
  undefineTextTableCharacter(build, 'w');     // not defined: nothing happens
  undefineTextTableCharacter(build, 0x4E00);  // no row at all
  // Undefining a glyph leaves the pattern to the character that owns it.
  ASSERT_TRUE(setTextTableCharacterDots(build, 'v', dotsOf("12")));
  undefineTextTableCharacter(build, 'v');
  OwnedTextTable table = finishBuild(build);

  EXPECT_EQ(textTableCharacterFor(table.get(), dotsOf("12")), 'y');
  EXPECT_EQ(textTableDotsFor(table.get(), 'x'), dotsOf("12"));
  EXPECT_EQ(findTextTableCell(table.get(), 'z'), nullptr);
  EXPECT_EQ(findTextTableCell(table.get(), 'v'), nullptr);
  EXPECT_EQ(textTableCharacterFor(table.get(), dotsOf("3")), '?');
  // Neither 'z' nor the question mark has a cell here, so the lookup ends at 0xFF, all eight dots.
  EXPECT_EQ(textTableDotsFor(table.get(), 'z'), 0xFF);
}

TEST(TextTableLookup, EmptyTableAndFixedBlocks) {
  OwnedTextTable table = finishBuild(createTextTableBuild());
  // 0x27FF and 0x2900 are the neighbours of the braille block and must not be read as patterns.
  // 0x3F is the question mark itself: the fallback is undefined too, and the lookup still has to
  // end with 0xFF.
  for (Character character : {0x00, 0x41, 0x3F, 0xFF, 0x27FF, 0x2900, 0x10FFFF}) {
    EXPECT_EQ(textTableDotsFor(table.get(), character), 0xFF) << codePoint(character);
  }
  for (unsigned dots = 0; dots < 0x100; ++dots) {
    EXPECT_EQ(textTableCharacterFor(table.get(), static_cast<unsigned char>(dots)), '?');
  }
  // Braille patterns carry their own dots whatever the table says.
  EXPECT_EQ(textTableDotsFor(table.get(), 0x2845), 0x45);
  EXPECT_EQ(textTableDotsFor(table.get(), 0x2800), 0x00);
  EXPECT_EQ(textTableDotsFor(table.get(), 0x28FF), 0xFF);
  EXPECT_EQ(textTableDotsFor(&builtinTextTable, 0x2845), 0x45);
}

TEST(TextTableLookup, QuestionMarkStandsInForUndefinedCharacters) {
  TextTableBuild *build = createTextTableBuild();
  ASSERT_TRUE(defineTextTableCharacter(build, '?', dotsOf("1456")));
  OwnedTextTable table = finishBuild(build);
  EXPECT_EQ(textTableDotsFor(table.get(), 'A'), dotsOf("1456"));
  // 0x1F600 lies in a plane this table has nothing for, unlike 'A', which shares the row of the
  // question mark; both fall back alike.
  EXPECT_EQ(textTableDotsFor(table.get(), 0x1F600), dotsOf("1456"));
  EXPECT_EQ(textTableDotsFor(table.get(), 0x2801), 0x01);
}

TEST(TextTableLookup, LocalCharacterBlockGoesThroughTheCharacterSet) {
  // The character set comes first, because defining a local character converts its byte through
  // it, and so does looking up 0xF000 plus a byte.
  ASSERT_NE(selectCharset("cp437"), nullptr);
  TextTableBuild *build = createTextTableBuild();
  ASSERT_TRUE(defineTextTableCharacter(build, 0x00E9, dotsOf("123456")));   // é
  // Stored under the Unicode character and not under the byte: 0x9C becomes 0x00A3, which is what
  // both directions use below.
  ASSERT_TRUE(defineTextTableLocalCharacter(build, 0x9C, dotsOf("1235")));  // £ in code page 437
  ASSERT_TRUE(defineTextTableCharacter(build, 'x', dotsOf("1346")));
  OwnedTextTable table = finishBuild(build);

  EXPECT_EQ(textTableDotsFor(table.get(), 0xF082), dotsOf("123456"));  // local 0x82 is é
  EXPECT_EQ(textTableDotsFor(table.get(), 0x00A3), dotsOf("1235"));
  EXPECT_EQ(textTableCharacterFor(table.get(), dotsOf("1235")), 0x00A3);
  EXPECT_EQ(textTableDotsFor(table.get(), 0xF078), dotsOf("1346"));
  // With no question mark defined either, the answer is 0xFF.
  EXPECT_EQ(textTableDotsFor(table.get(), 0xF0E1), 0xFF);  // ß: not in the table
}

TEST(TextTableLookup, AliasChainsLoopsAndTheHopLimit) {
  TextTableBuild *build = createTextTableBuild();
  ASSERT_TRUE(defineTextTableCharacter(build, 'a', dotsOf("1")));
  ASSERT_TRUE(defineTextTableCharacter(build, '?', dotsOf("1456")));
  // Two hops: 0x100 -> 0x200 -> 'a'.
  ASSERT_TRUE(addTextTableAlias(build, 0x200, 'a'));
  ASSERT_TRUE(addTextTableAlias(build, 0x100, 0x200));
  // A loop: 0x300 <-> 0x301.
  ASSERT_TRUE(addTextTableAlias(build, 0x300, 0x301));
  ASSERT_TRUE(addTextTableAlias(build, 0x301, 0x300));
  // Chains of 15 and 16 hops, each ending at 'a'.
  for (Character step = 0; step < 15; ++step) {
    // The last link goes to 'a' instead of the next character, so 0x1000 -> 0x1001 -> ... ->
    // 0x100E -> 'a' makes 15 hops.
    ASSERT_TRUE(addTextTableAlias(build, 0x1000 + step, step == 14 ? 'a' : 0x1000 + step + 1));
  }
  for (Character step = 0; step < 16; ++step) {
    ASSERT_TRUE(addTextTableAlias(build, 0x2000 + step, step == 15 ? 'a' : 0x2000 + step + 1));
  }
  // A definition wins over an alias of the same character.
  ASSERT_TRUE(defineTextTableCharacter(build, 0x400, dotsOf("2")));
  ASSERT_TRUE(addTextTableAlias(build, 0x400, 'a'));
  // An alias to a braille pattern is not resolved by the fixed block.
  ASSERT_TRUE(addTextTableAlias(build, 0x500, 0x2807));
  // Code points above 0x7FFFFFFF sort as unsigned values.
  ASSERT_TRUE(addTextTableAlias(build, static_cast<Character>(0x80000041), 'a'));
  OwnedTextTable table = finishBuild(build);

  EXPECT_EQ(textTableDotsFor(table.get(), 0x100), dotsOf("1"));
  // Neither character of the loop has a cell, so the lookup has to give up and answer with the
  // question mark.
  EXPECT_EQ(textTableDotsFor(table.get(), 0x300), dotsOf("1456"));
  EXPECT_EQ(textTableDotsFor(table.get(), 0x1000), dotsOf("1"));
  // 16 hops are one too many and give the question mark. Starting one link later, at 0x2001,
  // leaves 15 hops and reaches 'a', so the limit counts from the character asked for.
  EXPECT_EQ(textTableDotsFor(table.get(), 0x2000), dotsOf("1456"));
  EXPECT_EQ(textTableDotsFor(table.get(), 0x2001), dotsOf("1"));
  EXPECT_EQ(textTableDotsFor(table.get(), 0x400), dotsOf("2"));
  // Only the character asked for is tested against the braille block. 0x2807 reached through an
  // alias has no cell, so the question mark answers.
  EXPECT_EQ(textTableDotsFor(table.get(), 0x500), dotsOf("1456"));

  // Where Character is a signed type this value is negative. A signed comparison would sort it
  // first, and the order check below would fail.
  const TextTableAlias *alias = findTextTableAlias(table.get(), static_cast<Character>(0x80000041));
  ASSERT_NE(alias, nullptr);
  EXPECT_EQ(alias->to, 'a');
  EXPECT_EQ(findTextTableAlias(table.get(), 0x101), nullptr);
  // 'a' is only the target of aliases, and the search goes by source character.
  EXPECT_EQ(findTextTableAlias(table.get(), 'a'), nullptr);
  // The stored aliases are in ascending unsigned order.
  const auto *aliases = reinterpret_cast<const TextTableAlias *>(
      reinterpret_cast<const unsigned char *>(table->header) + table->header->aliasesOffset);
  for (uint32_t index = 1; index < table->header->aliasCount; ++index) {
    EXPECT_LE(static_cast<uint32_t>(aliases[index - 1].from), static_cast<uint32_t>(aliases[index].from));
  }
}

TEST(TextTableLookup, ManyAliasesGrowTheArrayAndAllAreFound) {
  TextTableBuild *build = createTextTableBuild();
  ASSERT_TRUE(defineTextTableCharacter(build, 'a', dotsOf("1")));
  // Added from the highest down, the reverse of the ascending order a finished table stores, so
  // finishing has to sort them.
  for (Character from = 0x30000 + 999; from >= 0x30000; --from) ASSERT_TRUE(addTextTableAlias(build, from, 'a'));
  EXPECT_EQ(build->aliasCount, 1000);
  EXPECT_EQ(build->aliasCapacity, 1024);
  OwnedTextTable table = finishBuild(build);
  for (Character from = 0x30000; from < 0x30000 + 1000; ++from) {
    // An assertion ends the test at the first alias not found, where an expectation could report
    // up to 1000 failures.
    ASSERT_EQ(textTableDotsFor(table.get(), from), dotsOf("1")) << codePoint(from);
  }
}

// Both calls must do nothing, so code that holds the built-in table or none can free it like any
// other. The size of 0 sets the built-in table apart from a finished one, which is never smaller
// than its 1576-byte header.
TEST(TextTableLookup, FreeingTheBuiltinTableLeavesItUsable) {
  freeTextTable(&builtinTextTable);
  freeTextTable(nullptr);
  EXPECT_EQ(textTableDotsFor(&builtinTextTable, 'a'), dotsOf("1"));
  EXPECT_EQ(builtinTextTable.size, 0u);
}

}  // namespace
