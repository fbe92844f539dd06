// The text tables that ship: each compiles without a word, and NABCC is the
// built-in table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tables/text/text_table.h"
#include "tests/tables/text/text_table_helpers.h"

namespace {

// Points into the source tree, so the tests read the tables kept there and not an installed copy.
const std::string shippedDirectory = std::string(VORNIX_SOURCE_DIR) + "/data/tables/Text";

TEST(ShippedTextTables, EachCompilesWithoutAWarning) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(shippedDirectory)) {
    if (entry.path().extension() == ".ttb") names.push_back(entry.path().filename());
  }
  // Without this check an empty listing would let the loop below pass with nothing compiled.
  // Directory order is unspecified, so the names are searched for.
  for (const char *expected : {"en-nabcc.ttb", "en.ttb", "brf.ttb"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
  for (const std::string &name : names) {
    const CompiledTextTable compiled = compileTextTableFile(shippedDirectory + "/" + name);
    EXPECT_TRUE(compiled.table) << name;
    EXPECT_EQ(compiled.messages, "") << name;
  }
}

// Compares both lookup directions with the built-in table, for all 256 patterns and for characters
// 0x00 to 0xFF; higher characters and the alias lists are not compared. A failed assertion returns
// from this helper only, so the caller still goes on to its next table.
void expectSameAsBuiltin(const std::string &name) {
  const CompiledTextTable compiled = compileTextTableFile(shippedDirectory + "/" + name);
  ASSERT_TRUE(compiled.table) << compiled.messages;
  const TextTable *table = compiled.table.get();
  for (unsigned dots = 0; dots < 0x100; ++dots) {
    const auto pattern = static_cast<unsigned char>(dots);
    EXPECT_EQ(textTableCharacterFor(table, pattern), textTableCharacterFor(&builtinTextTable, pattern))
        << name << " dots " << std::hex << dots;
  }
  for (Character character = 0; character < 0x100; ++character) {
    EXPECT_EQ(textTableDotsFor(table, character), textTableDotsFor(&builtinTextTable, character))
        << name << " " << codePoint(character);
  }
}

TEST(ShippedTextTables, NabccIsTheBuiltinTable) {
  expectSameAsBuiltin("en-nabcc.ttb");
  expectSameAsBuiltin("en.ttb");
}

TEST(ShippedTextTables, BrailleAsciiIsSixDots) {
  const CompiledTextTable compiled = compileTextTableFile(shippedDirectory + "/brf.ttb");
  ASSERT_TRUE(compiled.table);
  const TextTable *table = compiled.table.get();
  for (unsigned dots = 0; dots < 0x40; ++dots) {
    const Character character = textTableCharacterFor(table, static_cast<unsigned char>(dots));
    EXPECT_TRUE(character >= 0x20 && character < 0x60) << std::hex << dots;
    // The round trip makes the mapping one to one: 64 patterns come from 64 different characters,
    // which fill 0x20 to 0x5F exactly.
    EXPECT_EQ(textTableDotsFor(table, character), dots);
  }
  // Dots 7 and 8 are bits 0x40 and 0x80, so every pattern from 0x40 up uses at least one of them
  // and has no character here.
  for (unsigned dots = 0x40; dots < 0x100; ++dots) {
    EXPECT_EQ(textTableCharacterFor(table, static_cast<unsigned char>(dots)), '?');
  }
  // Lower case shares the cell of the character 0x20 below it: 'a' (0x61) reads as 'A' (0x41).
  for (Character character = 0x60; character < 0x7F; ++character) {
    EXPECT_EQ(textTableDotsFor(table, character), textTableDotsFor(table, character - 0x20)) << codePoint(character);
  }
  EXPECT_EQ(textTableDotsFor(table, 'A'), dotsOf("1"));
  EXPECT_EQ(textTableDotsFor(table, 'a'), dotsOf("1"));
}

}  // namespace
