// Laying contracted text out in lines: breaks at word starts, units wider
// than a line, unlimited lines, paragraphs joined from input lines, and form
// feeds.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "contraction/contracted_text_layout.h"
#include "tests/contraction/contraction_test_helpers.h"

namespace {

// Blank tests come from the wide-character functions, as under the tools.
class CtypeLocale : public testing::Environment {
 public:
  void SetUp() override { std::setlocale(LC_CTYPE, "C.UTF-8"); }
};
const testing::Environment *const ctypeLocale = testing::AddGlobalTestEnvironment(new CtypeLocale);

// The output as dot numbers, "|" for a line end and "^L" for a page end;
// refuses every write once the given number of writes has been taken.
class RecordedOutput final : public ContractedTextOutput {
 public:
  explicit RecordedOutput(int writesAllowed = -1) : writesAllowed_(writesAllowed) {}

  bool writeCells(std::span<const unsigned char> cells) override {
    if (!take()) return false;
    text += dotsText(std::vector<unsigned char>(cells.begin(), cells.end()));
    return true;
  }
  bool writeCharacter(Character character) override {
    if (!take()) return false;
    text += character == '\n' ? "|" : character == '\f' ? "^L" : "?";
    return true;
  }

  std::string text;

 private:
  bool take() {
    if (writesAllowed_ == 0) return false;
    if (writesAllowed_ > 0) writesAllowed_ -= 1;
    return true;
  }
  int writesAllowed_;
};

struct LayoutCase {
  const char *name;
  const char *fixture;
  std::vector<const char *> lines;
  size_t width;
  bool join;
  const char *expected;
};

std::ostream &operator<<(std::ostream &stream, const LayoutCase &c) { return stream << c.name; }

class Layout : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, WritesTheLines) {
  const LayoutCase &c = GetParam();
  CompiledContractionTable compiled = compileContractionTableFile(contractionFixturePath(c.fixture));
  ASSERT_NE(compiled.table, nullptr) << compiled.messages;
  TranslatorPreferences preferences(CAPITALIZATION_MODE_SIGN, false);

  RecordedOutput output;
  ContractedTextLayout layout(compiled.table.get(), output, c.width, c.join);
  for (const char *line : c.lines) {
    const std::wstring text = wideText(line);
    ASSERT_TRUE(layout.addLine(text.data(), text.size())) << line;
  }
  ASSERT_TRUE(layout.finish());
  EXPECT_EQ(output.text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, Layout,
                         testing::Values(
                             // Broken at word starts; the blanks at each break are not written.
                             LayoutCase{"BreaksAtWordStarts",
                                        "words.ctb",
                                        {"the cat and the dog sat"},
                                        10,
                                        false,
                                        "2346-0-14-1-2345-0-12346-0-2346|145-135-1245-0-234-1-2345|"},
                             // A unit wider than the line goes on a line of its own.
                             LayoutCase{"UnitWiderThanTheLine", "example.ctb", {"The a"}, 1, false, "6-2346|56-1|"},
                             // An empty line stays an empty line.
                             LayoutCase{"EmptyLine", "words.ctb", {"a", "", "b"}, 0, false, "1||12|"},
                             LayoutCase{"FormFeedEndsAPage", "words.ctb", {"a\fb"}, 0, false, "1^L12|"}));

INSTANTIATE_TEST_SUITE_P(Paragraphs, Layout,
                         testing::Values(
                             // Lines joined with one blank; an indented line starts a paragraph,
                             // an empty line ends one with an empty line.
                             LayoutCase{"JoinedAndIndented",
                                        "words.ctb",
                                        {"on to", "be", " in", "", "it"},
                                        0,
                                        true,
                                        "135-1345-0-2345-135-0-12-15|0-24-1345||24-2345|"},
                             // A form feed ends the paragraph where it stands.
                             LayoutCase{"FormFeed", "words.ctb", {"a", "b\fc", "d"}, 0, true, "1-0-12^L14-0-145|"},
                             // A joined paragraph is filled like one long line.
                             LayoutCase{"Filled", "words.ctb", {"ab ab", "ab"}, 5, true, "1-12-0-1-12|1-12|"}));

TEST(Layout, UnlimitedLineHoldsTheWholeText) {
  CompiledContractionTable compiled = compileContractionTableFile(contractionFixturePath("words.ctb"));
  ASSERT_NE(compiled.table, nullptr) << compiled.messages;

  RecordedOutput output;
  ContractedTextLayout layout(compiled.table.get(), output, 0, false);
  const std::wstring text(1000, L'a');
  ASSERT_TRUE(layout.addLine(text.data(), text.size()));
  std::string expected;
  for (int index = 0; index < 1000; ++index) expected += index ? "-1" : "1";
  EXPECT_EQ(output.text, expected + "|");
}

TEST(Layout, FailedWriteStopsTheLayout) {
  CompiledContractionTable compiled = compileContractionTableFile(contractionFixturePath("words.ctb"));
  ASSERT_NE(compiled.table, nullptr) << compiled.messages;

  for (const bool join : {false, true}) {
    RecordedOutput output(1);
    ContractedTextLayout layout(compiled.table.get(), output, 3, join);
    const std::wstring text = L"ab ab ab";
    const bool added = layout.addLine(text.data(), text.size());
    EXPECT_FALSE(added && layout.finish()) << join;
    EXPECT_EQ(output.text, "1-12") << join;
  }
}

}  // namespace
