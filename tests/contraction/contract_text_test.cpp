// The translator on small fixture tables, one per rule kind: rule selection,
// signs, capitals, literal and cursor handling, offsets, cuts at the end of
// the output, and the one-call cache.
#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/contraction/contraction_test_helpers.h"

namespace {

// Classes and case come from the wide-character functions, as under the
// tools, which take the locale from the environment.
class CtypeLocale : public testing::Environment {
 public:
  void SetUp() override { std::setlocale(LC_CTYPE, "C.UTF-8"); }
};
const testing::Environment *const ctypeLocale = testing::AddGlobalTestEnvironment(new CtypeLocale);

constexpr unsigned char NONE = CAPITALIZATION_MODE_NONE;
constexpr unsigned char SIGN = CAPITALIZATION_MODE_SIGN;
constexpr unsigned char DOT7 = CAPITALIZATION_MODE_DOT7;

struct TranslationCase {
  const char *fixture;
  const char *text;
  const char *cells;              // dot numbers, "" for none
  const char *offsets = nullptr;  // blank-separated, or null when not checked
  int consumed = -1;              // -1: the whole text
  int outputSize = 40;
  int cursor = -1;
  unsigned char mode = SIGN;
  bool expand = false;
};

std::ostream &operator<<(std::ostream &stream, const TranslationCase &c) {
  return stream << c.fixture << " \"" << c.text << "\" size " << c.outputSize << " cursor " << c.cursor << " mode "
                << int(c.mode) << (c.expand ? " expand" : "");
}

std::vector<int> parseOffsets(const char *text) {
  std::vector<int> offsets;
  std::istringstream stream(text);
  for (int value; stream >> value;) offsets.push_back(value);
  return offsets;
}

// Each fixture is compiled once for the whole program.
ContractionTable *fixtureTable(const std::string &name) {
  static std::map<std::string, OwnedContractionTable> tables;
  OwnedContractionTable &table = tables[name];
  if (!table) {
    CompiledContractionTable compiled = compileContractionTableFile(contractionFixturePath(name));
    EXPECT_EQ(compiled.messages, "") << name;
    table = std::move(compiled.table);
  }
  return table.get();
}

class Translation : public testing::TestWithParam<TranslationCase> {};

TEST_P(Translation, GivesTheCellsOffsetsAndConsumedLength) {
  const TranslationCase &c = GetParam();
  ContractionTable *table = fixtureTable(c.fixture);
  ASSERT_NE(table, nullptr);

  TranslatorPreferences preferences(c.mode, c.expand);
  const std::wstring text = wideText(c.text);
  const Contraction result = contract(table, text, c.outputSize, c.cursor);

  EXPECT_EQ(dotsText(result.cells), c.cells);
  EXPECT_EQ(result.consumed, c.consumed < 0 ? static_cast<int>(text.size()) : c.consumed);
  if (c.offsets) {
    std::vector<int> consumedOffsets(result.offsets.begin(), result.offsets.begin() + result.consumed);
    EXPECT_EQ(consumedOffsets, parseOffsets(c.offsets));
  }
}

INSTANTIATE_TEST_SUITE_P(Basics, Translation,
                         testing::Values(
                             // A capital, a word rule matched without regard to case, and a
                             // letter standing alone at the end.
                             TranslationCase{"example.ctb", "The a", "6-2346-0-56-1", "0 -1 -1 2 3"},
                             TranslationCase{"example.ctb", "", ""},
                             // No rule, and no rule for U+001A either.
                             TranslationCase{"example.ctb", "az", "1-12345678"},
                             TranslationCase{"substitute.ctb", "az", "1-78"},
                             // A braille pattern stands for itself.
                             TranslationCase{"substitute.ctb", "a\u281B", "1-1245"},
                             // A character without a rule gets no signs either.
                             TranslationCase{"example.ctb", "\u00C9", "12345678"}));

INSTANTIATE_TEST_SUITE_P(
    Capitals, Translation,
    testing::Values(TranslationCase{"capitals.ctb", "aB", "1-6-12"}, TranslationCase{"capitals.ctb", "Ab", "6-1-12"},
                    TranslationCase{"capitals.ctb", "AB", "6-6-1-12"},
                    TranslationCase{"capitals.ctb", "ABc", "6-6-1-12-6-3-14"},
                    TranslationCase{"capitals.ctb", "THE", "6-6-2346"}, TranslationCase{"capitals.ctb", "Ch", "6-16"},
                    // A match never runs from lower case into a capital...
                    TranslationCase{"capitals.ctb", "cH", "14-6-125"},
                    // ...nor from a run of capitals into lower case.
                    TranslationCase{"capitals.ctb", "CHOund", "6-6-16-135-6-3-136-1345-145"},
                    TranslationCase{"capitals.ctb", "CHound", "6-6-16-6-3-46-145"},
                    // Letters beyond ASCII are classified by the locale.
                    TranslationCase{"capitals.ctb", "\u00C9t\u00C9", "6-123456-2345-6-123456"},
                    TranslationCase{"capitals.ctb", "ABc", "1-12-14", nullptr, -1, 40, -1, NONE},
                    TranslationCase{"capitals.ctb", "cH", "16", nullptr, -1, 40, -1, NONE},
                    // Dot 7 on the first cell of what stands for a capital.
                    TranslationCase{"capitals.ctb", "ABc", "17-127-14", nullptr, -1, 40, -1, DOT7},
                    TranslationCase{"capitals.ctb", "Ound", "467-145", nullptr, -1, 40, -1, DOT7},
                    TranslationCase{"capitals.ctb", "Ch", "167", nullptr, -1, 40, -1, DOT7},
                    // A replacement never covers a capital after its first character.
                    TranslationCase{"capitals.ctb", "oUnd", "135-1367-1345-145", nullptr, -1, 40, -1, DOT7},
                    TranslationCase{"capitals.ctb", "THE", "23457-1257-157", nullptr, -1, 40, -1, DOT7}));

INSTANTIATE_TEST_SUITE_P(
    NumbersAndLetters, Translation,
    testing::Values(
        TranslationCase{"numbers.ctb", "12", "3456-1-12", "0 2"}, TranslationCase{"numbers.ctb", "1.5", "3456-1-46-15"},
        TranslationCase{"numbers.ctb", "1,5", "3456-1-2-3456-15"}, TranslationCase{"numbers.ctb", ".5", "46-3456-15"},
        TranslationCase{"numbers.ctb", "4th", "3456-145-1456"}, TranslationCase{"numbers.ctb", "4a", "3456-145-56-1"},
        TranslationCase{"numbers.ctb", "b", "56-12"}, TranslationCase{"numbers.ctb", "b,", "56-12-2"},
        TranslationCase{"numbers.ctb", "b.", "12-256"}, TranslationCase{"numbers.ctb", "b'", "12-3"},
        TranslationCase{"numbers.ctb", "a b c", "56-1-0-56-12-0-56-14"}, TranslationCase{"numbers.ctb", "ab", "1-12"}));

INSTANTIATE_TEST_SUITE_P(
    Positions, Translation,
    testing::Values(
        TranslationCase{"positions.ctb", "cat", "7"}, TranslationCase{"positions.ctb", "cat.", "7-256"},
        TranslationCase{"positions.ctb", "cats", "14-1-2345-234"}, TranslationCase{"positions.ctb", "suns", "8-234"},
        TranslationCase{"positions.ctb", "asun", "1-234-136-1345"}, TranslationCase{"positions.ctb", "aful", "1-78"},
        TranslationCase{"positions.ctb", "fulx", "124-136-123-1346"},
        TranslationCase{"positions.ctb", "pres", "17-234"}, TranslationCase{"positions.ctb", "pre", "1234-1235-15"},
        TranslationCase{"positions.ctb", "apres", "1-1234-1235-15-234"},
        TranslationCase{"positions.ctb", "acons", "1-27-234"}, TranslationCase{"positions.ctb", "con", "14-135-1345"},
        TranslationCase{"positions.ctb", "heat", "125-37-2345"}, TranslationCase{"positions.ctb", "eat", "15-1-2345"},
        TranslationCase{"positions.ctb", "sea", "234-15-1"}, TranslationCase{"positions.ctb", "singe", "234-47-15"},
        TranslationCase{"positions.ctb", "ing", "24-1345-1245"}, TranslationCase{"positions.ctb", "sly", "234-57"},
        TranslationCase{"positions.ctb", "slyer", "234-123-13456-15-1235"},
        TranslationCase{"positions.ctb", "in", "18"}, TranslationCase{"positions.ctb", "a in", "56-1-0-18"},
        TranslationCase{"positions.ctb", "in.", "24-1345-256"}, TranslationCase{"positions.ctb", "\"cat\"", "67-7-68"},
        // A letter group that reads like a contraction gets the letter sign,
        // but not after an apostrophe.
        TranslationCase{"positions.ctb", "ab", "56-1-12", "0 2"}, TranslationCase{"positions.ctb", "abs", "1-12-234"},
        TranslationCase{"positions.ctb", "'ab", "3-1-12"}));

INSTANTIATE_TEST_SUITE_P(
    ClassesAndPrefixes, Translation,
    testing::Values(TranslationCase{"classes.ctb", "art", "1-78"}, TranslationCase{"classes.ctb", "rt", "1235-2345"},
                    TranslationCase{"classes.ctb", "sta", "8-1"}, TranslationCase{"classes.ctb", "st", "234-2345"},
                    TranslationCase{"classes.ctb", "anna", "1-7-1"},
                    TranslationCase{"classes.ctb", "ann", "1-1345-1345"}, TranslationCase{"classes.ctb", "ll", "45"},
                    TranslationCase{"classes.ctb", "all", "1-45"},
                    TranslationCase{"classes.ctb", "bll", "12-123-123"}));

INSTANTIATE_TEST_SUITE_P(
    Literal, Translation,
    testing::Values(
        // The whole word of the match comes out character by character.
        TranslationCase{"literal.ctb", "the www.other", "1456-15-0-2456-2456-2456-256-135-2345-125-15-1235",
                        "0 -1 1 2 3 4 5 6 7 8 9 10 11"},
        TranslationCase{"literal.ctb", "xwww.ther the", "1346-2456-2456-2456-256-2345-125-15-1235-0-1456-15"},
        // The word under the cursor is expanded when asked for.
        TranslationCase{"literal.ctb", "other there", "135-1456-12456-0-2345-125-15-1235-15", nullptr, -1, 40, 7, SIGN,
                        true},
        TranslationCase{"literal.ctb", "other there", "135-2345-125-15-1235-0-1456-12456-15", nullptr, -1, 40, 1, SIGN,
                        true},
        TranslationCase{"literal.ctb", "other there", "135-1456-12456-0-1456-12456-15", nullptr, -1, 40, 7}));

INSTANTIATE_TEST_SUITE_P(Repeatable, Translation,
                         testing::Values(TranslationCase{"repeatable.ctb", "a---b", "1-36-36-12", "0 1 -1 -1 3"},
                                         TranslationCase{"repeatable.ctb", "a-b", "1-36-36-12"},
                                         // With the cursor on the dashes each is written.
                                         TranslationCase{"repeatable.ctb", "a---b", "1-36-36-36-36-36-36-12",
                                                         "0 1 3 5 7", -1, 40, 2}));

INSTANTIATE_TEST_SUITE_P(Joinword, Translation,
                         testing::Values(TranslationCase{"joinword.ctb", "to be", "235-12-15", "0 -1 -1 1 2"},
                                         TranslationCase{"joinword.ctb", "to  be", "235-12-15"},
                                         TranslationCase{"joinword.ctb", "to", "2345-135"},
                                         TranslationCase{"joinword.ctb", "to .", "2345-135-0-256"},
                                         TranslationCase{"joinword.ctb", "-to be", "36-2345-135-0-12-15"},
                                         // Not with the cursor on the blank, nor without a cell to spare.
                                         TranslationCase{"joinword.ctb", "to be", "2345-135-0-12-15", nullptr, -1, 40,
                                                         2},
                                         TranslationCase{"joinword.ctb", "to be", "235-12-15", nullptr, -1, 3},
                                         TranslationCase{"joinword.ctb", "to be", "2345", nullptr, 1, 1},
                                         TranslationCase{"joinword.ctb", "to", "2345", nullptr, 1, 1},
                                         // The joined word is never split from the word it leads to.
                                         TranslationCase{"joinword.ctb", "a to be", "1-0", "0 1", 2, 4}));

INSTANTIATE_TEST_SUITE_P(
    Largesign, Translation,
    testing::Values(TranslationCase{"largesign.ctb", "and the", "12346-2346", "0 -1 -1 -1 1 -1 -1"},
                    // The blanks whose cells the joining removed share the sign's.
                    TranslationCase{"largesign.ctb", "and   the", "12346-2346", "0 -1 -1 -1 -1 -1 1 -1 -1"},
                    TranslationCase{"largesign.ctb", "the   a", "2346-1", "0 -1 -1 -1 -1 -1 1"},
                    TranslationCase{"largesign.ctb", "the  and  a", "2346-12346-1", "0 -1 -1 -1 -1 1 -1 -1 -1 -1 2"},
                    // Cut behind the joined signs, the blanks after the cut consumed.
                    TranslationCase{"largesign.ctb", "and  the  band", "12346-2346-0", "0 -1 -1 -1 -1 1 -1 -1 2 3", 10,
                                    3},
                    TranslationCase{"largesign.ctb", "the a", "2346-1"},
                    TranslationCase{"largesign.ctb", "a the", "1-0-2346"},
                    TranslationCase{"largesign.ctb", "and band", "12346-0-12-12346"},
                    TranslationCase{"largesign.ctb", "band the", "12-12346-0-2346"},
                    TranslationCase{"largesign.ctb", "and, the", "12346-2-0-2346"}));

INSTANTIATE_TEST_SUITE_P(FullOutput, Translation,
                         testing::Values(
                             // Back to the last word start.
                             TranslationCase{"words.ctb", "the cat", "2346-0", "0 -1 -1 1", 4, 4},
                             // Cut at a blank: the blanks go with the consumed text...
                             TranslationCase{"words.ctb", "cat  dog", "14-1-2345", "0 1 2 3 -1", 5, 3},
                             // ...but not when the cursor is among them.
                             TranslationCase{"words.ctb", "cat  dog", "14-1-2345", "0 1 2", 3, 3, 4},
                             // Only blanks left: all consumed.
                             TranslationCase{"words.ctb", "cat  ", "14-1-2345", "0 1 2 3 -1", 5, 3},
                             // A first word longer than the output keeps what fitted whole.
                             TranslationCase{"words.ctb", "cats", "14-1", "0 1", 2, 2},
                             TranslationCase{"words.ctb", "band", "12", "0", 1, 1},
                             // Nothing fits: nothing is consumed.
                             TranslationCase{"words.ctb", "and", "", "", 0, 0}));

// An output buffer too small for the first unit ends the call, with what it
// did; a caller can always see the lack of progress.
TEST(Translation, EmptyInputOrOutputNeedsNoBuffers) {
  // Twice, so that the second call is compared with the cache; a joinword
  // rule tests its room in an output that has none.
  for (const char *fixture : {"example.ctb", "joinword.ctb"}) {
    SCOPED_TRACE(fixture);
    ContractionTable *table = fixtureTable(fixture);
    ASSERT_NE(table, nullptr);
    for (int pass = 0; pass < 2; ++pass) {
      int consumed = 0;
      int written = 0;
      contractText(table, nullptr, &consumed, nullptr, &written, nullptr, -1);
      EXPECT_EQ(consumed, 0);
      EXPECT_EQ(written, 0);

      const std::wstring text = L"to be";
      consumed = static_cast<int>(text.size());
      written = 0;
      contractText(table, text.data(), &consumed, nullptr, &written, nullptr, -1);
      EXPECT_EQ(consumed, 0);
      EXPECT_EQ(written, 0);
    }
  }
}

TEST(Translation, NeverLoopsWithoutProgress) {
  ContractionTable *table = fixtureTable("capitals.ctb");
  ASSERT_NE(table, nullptr);
  TranslatorPreferences preferences(SIGN, false);
  const Contraction result = contract(table, L"Ound", 1);
  EXPECT_EQ(result.consumed, 0);
  EXPECT_TRUE(result.cells.empty());
}

TEST(TranslationCache, RepeatedCallGivesTheSameAnswer) {
  ContractionTable *table = fixtureTable("capitals.ctb");
  ASSERT_NE(table, nullptr);
  TranslatorPreferences preferences(SIGN, false);

  const Contraction first = contract(table, L"The CHound", 40);
  const Contraction second = contract(table, L"The CHound", 40);
  EXPECT_EQ(second.cells, first.cells);
  EXPECT_EQ(second.offsets, first.offsets);
  EXPECT_EQ(second.consumed, first.consumed);

  // The answer really comes from the table's memory of the last call.
  ASSERT_GT(table->cachedOutput.length, 0);
  table->cachedOutput.cells[0] = 0x80;
  EXPECT_EQ(contract(table, L"The CHound", 40).cells[0], 0x80);
  table->cachedOutput.cells[0] = first.cells[0];
}

TEST(TranslationCache, ChangedSettingsTranslateAgain) {
  ContractionTable *table = fixtureTable("capitals.ctb");
  ASSERT_NE(table, nullptr);

  {
    TranslatorPreferences preferences(SIGN, false);
    EXPECT_EQ(dotsText(contract(table, L"Ab", 40).cells), "6-1-12");
  }
  {
    TranslatorPreferences preferences(DOT7, false);
    EXPECT_EQ(dotsText(contract(table, L"Ab", 40).cells), "17-12");
  }

  TranslatorPreferences preferences(SIGN, false);
  EXPECT_EQ(dotsText(contract(table, L"Ab", 40).cells), "6-1-12");
  // Another output size, or a cursor, is another call.
  EXPECT_EQ(dotsText(contract(table, L"Ab", 2).cells), "6-1");
  EXPECT_EQ(dotsText(contract(table, L"Ab", 40, 1).cells), "6-1-12");
}

TEST(TranslationCache, OffsetsAskedForAfterACallWithoutThem) {
  ContractionTable *table = fixtureTable("capitals.ctb");
  ASSERT_NE(table, nullptr);
  TranslatorPreferences preferences(SIGN, false);

  const std::wstring text = L"ch ch";
  unsigned char cells[20];
  int consumed = static_cast<int>(text.size());
  int written = sizeof(cells);
  contractText(table, text.data(), &consumed, cells, &written, nullptr, -1);
  ASSERT_EQ(written, 3);

  const Contraction withOffsets = contract(table, text, sizeof(cells));
  EXPECT_EQ(withOffsets.offsets, (std::vector<int>{0, -1, 1, 2, -1}));
}

// A long text walked through a few cells at a time, as a tool breaking it
// into lines does: each call translates only what fits, and the table does
// not keep a copy of the rest of the text for every call.
TEST(TranslationCache, LongTextTakenAPieceAtATime) {
  ContractionTable *table = fixtureTable("words.ctb");
  ASSERT_NE(table, nullptr);
  TranslatorPreferences preferences(SIGN, false);

  std::wstring text;
  for (int word = 0; word < 20000; ++word) text += L"and ";
  const Contraction alone = contract(table, L"and ", 2);

  const Character *position = text.data();
  int remaining = static_cast<int>(text.size());
  int calls = 0;
  while (remaining) {
    unsigned char cells[2];
    int consumed = remaining;
    int written = sizeof(cells);
    contractText(table, position, &consumed, cells, &written, nullptr, -1);
    ASSERT_EQ(consumed, 4) << "at call " << calls;
    ASSERT_EQ(std::vector<unsigned char>(cells, cells + written), alone.cells) << "at call " << calls;
    position += consumed;
    remaining -= consumed;
    calls += 1;
  }
  EXPECT_LT(table->cachedInput.capacity, static_cast<int>(text.size()) / 2);

  // A short call is still answered from the table's memory.
  const Contraction first = contract(table, L"and and", 8);
  ASSERT_GT(table->cachedOutput.length, 0);
  table->cachedOutput.cells[0] = 0x80;
  EXPECT_EQ(contract(table, L"and and", 8).cells[0], 0x80);
  table->cachedOutput.cells[0] = first.cells[0];
}

}  // namespace
