// Compiling attributes tables: the shipped one against the built-in one,
// the rules a source can give, includes, and the current table.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "tabletools/atb/attributes_table.h"
#include "tests/support/captured_stream.h"
#include "tests/support/compiled_table.h"
#include "tests/support/scratch.h"

namespace {

using Compiled = CompiledTable<OwnedAttributesTable>;

// Keeps the table, which is null on failure, together with what was written to stderr, so that a
// test can check either one.
Compiled compileFile(const std::string &path) {
  return compileCapturingStderr<OwnedAttributesTable>([&] { return compileAttributesTable(path.c_str()); });
}

// Copies the text before freeing it, so the comparisons below leak nothing; a null pointer reads
// as "(null)".
std::string taken(char *text) {
  if (!text) return "(null)";
  std::string copy(text);
  std::free(text);
  return copy;
}

TEST(AttributesTable, ShippedDefaultIsTheBuiltinTable) {
  const Compiled compiled = compileFile(std::string(VORNIX_SOURCE_DIR) + "/data/tables/Attributes/default.atb");
  ASSERT_TRUE(compiled.table) << compiled.messages;
  EXPECT_EQ(compiled.messages, "");
  // The sizes of the two tables differ, as the built-in one has size 0, so they are compared by
  // the dots they give for each value and not by their fields.
  EXPECT_EQ(compiled.table->size, ATTRIBUTES_TABLE_SIZE);
  // The counter is wider than the attributes byte, so it can reach a bound just past the largest
  // byte value without wrapping round.
  for (unsigned value = 0; value < ATTRIBUTES_TABLE_SIZE; ++value) {
    const auto attributes = static_cast<unsigned char>(value);
    EXPECT_EQ(getAttributesDots(compiled.table.get(), attributes),
              getAttributesDots(&builtinAttributesTable, attributes))
        << "value " << value;
  }
}

TEST(AttributesTable, BuiltinTableMapsEachBitToItsDot) {
  // Attribute bit to dot bit: colours on dots 1-3 and 4-6, bright on 7, blink on 8.
  const std::array<std::pair<unsigned char, unsigned char>, 9> expected = {{
      {0x00, 0x00},
      {0x01, 0x01},
      {0x02, 0x02},
      {0x04, 0x04},
      {0x08, 0x40},
      {0x10, 0x08},
      {0x20, 0x10},
      {0x40, 0x20},
      {0x80, 0x80},
  }};
  for (const auto &[attributes, dots] : expected) {
    EXPECT_EQ(getAttributesDots(&builtinAttributesTable, attributes), dots) << "value " << unsigned{attributes};
  }
  // Bits combine independently: 0x1F is 01+02+04+08+10, which map to 01, 02, 04, 40 and 08,
  // together 0x4F.
  EXPECT_EQ(getAttributesDots(&builtinAttributesTable, 0x1F), 0x4F);
  EXPECT_EQ(builtinAttributesTable.size, 0u);
}

// One source text and the image it must give; dots computes the expected dot byte for an
// attributes value.
struct RuleCase {
  const char *title;
  const char *source;
  std::function<unsigned char(unsigned)> dots;
};

// A dot without a rule stays raised, so each expected image starts from 0xFF and loses only the
// dots whose rule fails. For example, "dot 2 =bit6" and "dot 4 =bit40" both test 0x40; while it is
// clear, dots 2 (0x02) and 4 (0x08) drop out and 0xF5 is left.
TEST(AttributesTable, RulesGiveTheImage) {
  const RuleCase cases[] = {
      {"no rule raises every dot", "", [](unsigned) { return 0xFF; }},
      {"~ raises the dot while the bit is clear", "dot 8 ~blink",
       [](unsigned value) { return value < 0x80 ? 0xFF : 0x7F; }},
      {"= raises the dot while the bit is set", "dot 3 =fg-bright",
       [](unsigned value) { return value & 0x08 ? 0xFF : 0xFB; }},
      {"a later line replaces the rule", "dot 1 =blink\ndot 1 ~bit0",
       [](unsigned value) { return value & 0x01 ? 0xFE : 0xFF; }},
      {"bitN and bitXX name the same bits", "dot 2 =bit6\ndot 4 =bit40",
       [](unsigned value) { return value & 0x40 ? 0xFF : 0xF5; }},
      {"a bad line leaves the rule before it", "dot 5 =bg-red\ndot 5 =BG-RED\ndot 5 *blink",
       [](unsigned value) { return value & 0x40 ? 0xFF : 0xEF; }},
  };

  ScratchDirectory scratch;
  for (const RuleCase &rule : cases) {
    const Compiled compiled = compileFile(scratch.write("t.atb", rule.source));
    // Only the table is required here, with the messages shown on failure, because one of the
    // sources holds a bad line on purpose and must still compile.
    ASSERT_TRUE(compiled.table) << rule.title << ": " << compiled.messages;
    for (unsigned value = 0; value < ATTRIBUTES_TABLE_SIZE; ++value) {
      EXPECT_EQ(getAttributesDots(compiled.table.get(), static_cast<unsigned char>(value)), rule.dots(value))
          << rule.title << ", value " << value;
    }
  }
}

// The main file names the include without its ending and leaves that to the subtableExtension
// variable, which has to expand to ".ati" for the file written here to be found.
TEST(AttributesTable, IncludeFilesAddRules) {
  ScratchDirectory scratch;
  scratch.write("sub/rules.ati", "dot 8 =blink\n");
  const Compiled compiled =
      compileFile(scratch.write("t.atb", "include sub/rules\\{subtableExtension}\ndot 1 ~blink\n"));
  ASSERT_TRUE(compiled.table) << compiled.messages;
  EXPECT_EQ(compiled.messages, "");
  // With blink clear, "dot 1 ~blink" raises dot 1 and the included "dot 8 =blink" lowers dot 8,
  // giving 0x7F. With blink set the two change places, giving 0xFE. Both results need the rules of
  // both files.
  EXPECT_EQ(getAttributesDots(compiled.table.get(), 0x00), 0x7F);
  EXPECT_EQ(getAttributesDots(compiled.table.get(), 0x80), 0xFE);
}

TEST(AttributesTable, MissingSourceGivesNoTable) {
  ScratchDirectory scratch;
  // The path is only named, not written, so opening it fails.
  const Compiled compiled = compileFile(scratch.file("none.atb"));
  EXPECT_FALSE(compiled.table);
  EXPECT_NE(compiled.messages.find("cannot open file: " + scratch.file("none.atb")), std::string::npos)
      << compiled.messages;
}

TEST(AttributesTable, PathsAndExtensions) {
  EXPECT_EQ(taken(makeAttributesTablePath("/t", "default")), "/t/Attributes/default.atb");
  EXPECT_EQ(taken(makeAttributesTablePath("/t", "part.ati")), "/t/Attributes/part.ati");
  // A name with a slash is used as a path of its own, without the tables directory, though it
  // still gets an extension.
  EXPECT_EQ(taken(makeAttributesTablePath("/t", "my/own")), "my/own.atb");
  EXPECT_EQ(taken(makeAttributesTablePath("/t", "/abs/x.atb")), "/abs/x.atb");
  EXPECT_EQ(taken(ensureAttributesTableExtension("x")), "x.atb");
  EXPECT_EQ(taken(ensureAttributesTableExtension("x.txt")), "x.txt");
}

TEST(AttributesTable, LoadingReplacesTheCurrentTable) {
  ScratchDirectory tables;
  tables.write("Attributes/blink.atb", "dot 8 ~blink\n");
  // The current table is shared by the whole process, so this test relies on finding the built-in
  // one and puts it back at the end.
  ASSERT_EQ(currentAttributesTable, &builtinAttributesTable);

  ASSERT_EQ(loadAttributesTable(tables.path().c_str(), "blink"), 1);
  const AttributesTable *loaded = currentAttributesTable;
  EXPECT_NE(loaded, &builtinAttributesTable);
  // The rule lowers dot 8 while blink is set, so 0x80 gives 0x7F; the built-in table would give
  // 0x80.
  EXPECT_EQ(getAttributesDots(loaded, 0x80), 0x7F);

  {
    CapturedStderr captured;
    EXPECT_EQ(loadAttributesTable(tables.path().c_str(), "none"), 0);
    const std::string path = tables.file("Attributes/none.atb");
    const std::string messages = captured.text();
    EXPECT_NE(messages.find("cannot compile attributes table: " + path), std::string::npos) << messages;
    EXPECT_NE(messages.find("cannot load attributes table: none"), std::string::npos) << messages;
  }
  // The pointers are compared, so a failed load must leave the very same table in place and not
  // merely an equal one.
  EXPECT_EQ(currentAttributesTable, loaded);

  // Back to the built-in table; the compiled one is freed (the sanitizers see it).
  EXPECT_EQ(loadAttributesTable(tables.path().c_str(), nullptr), 1);
  EXPECT_EQ(currentAttributesTable, &builtinAttributesTable);
  // A second request for the built-in table finds it already current and must still report
  // success.
  EXPECT_EQ(loadAttributesTable(tables.path().c_str(), nullptr), 1);
  EXPECT_EQ(currentAttributesTable, &builtinAttributesTable);
}

}  // namespace
