// The keyboard key names and keyboard functions, walking key-name lists,
// and the key-table file names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tables/key/key_table.h"
#include "tables/key/keyboard_keys.h"

namespace {

// Searches the first array only and compares exactly, including case, so a test names an entry
// just as the table spells it.
const KeyNameEntry *findEntry(const char *name) {
  for (const KeyNameEntry *entry = keyboardKeyNameTables()[0]; entry->name; ++entry) {
    if (std::string(entry->name) == name) return entry;
  }
  return nullptr;
}

// One key may have several names, which stand next to each other. A new key is therefore counted
// whenever group or number changes from the entry before.
TEST(KeyboardKeyNames, OneArrayOf366NamesFor222Keys) {
  KeyNameList list = keyboardKeyNameTables();
  ASSERT_NE(list[0], nullptr);
  EXPECT_EQ(list[1], nullptr);

  unsigned entries = 0;
  unsigned keys = 0;
  const KeyNameEntry *previous = nullptr;
  // The postfix increment leaves previous on the entry just handled while entry moves on.
  for (const KeyNameEntry *entry = list[0]; entry->name; previous = entry++, ++entries) {
    if (!previous || previous->group != entry->group || previous->number != entry->number) {
      ++keys;
      // Keys appear in group and number order, the any-key entries last.
      if (previous && entry->number != KEY_NUMBER_ANY) {
        const KeyValue before{previous->group, previous->number};
        const KeyValue after{entry->group, entry->number};
        // Strictly less, so a key whose names were split up by another key's would fail here and
        // could not be counted twice unnoticed.
        EXPECT_LT(compareKeyValues(&before, &after), 0) << entry->name;
      }
    }
  }
  EXPECT_EQ(entries, keyboardKeyNameCount);
  EXPECT_EQ(keys, 222u);
}

struct NamedKey {
  const char *name;
  uint8_t group;
  uint8_t number;
};

class KeyboardKeyName : public testing::TestWithParam<NamedKey> {};

TEST_P(KeyboardKeyName, NamesItsKey) {
  const KeyNameEntry *entry = findEntry(GetParam().name);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->group, GetParam().group);
  EXPECT_EQ(entry->number, GetParam().number);
}

// Numbers start at 0, so F24 is 23 and LETTER_Z is 25. "Context" and "ACTION_Application" are two
// names of the same key.
INSTANTIATE_TEST_SUITE_P(
    Names, KeyboardKeyName,
    testing::Values(NamedKey{"A", KBD_GROUP_LETTER, 0}, NamedKey{"LETTER_Z", KBD_GROUP_LETTER, 25},
                    NamedKey{"Nine", KBD_GROUP_NUMBER, 9}, NamedKey{"SYMBOL_Space", KBD_GROUP_SYMBOL, 12},
                    NamedKey{"Context", KBD_GROUP_ACTION, 19}, NamedKey{"ACTION_Application", KBD_GROUP_ACTION, 19},
                    NamedKey{"ACTION_Help", KBD_GROUP_ACTION, 20}, NamedKey{"Select", KBD_GROUP_ACTION, 35},
                    NamedKey{"ACTION_ExSel", KBD_GROUP_ACTION, 45}, NamedKey{"MEDIA_EjectClose", KBD_GROUP_MEDIA, 14},
                    NamedKey{"F24", KBD_GROUP_FUNCTION, 23}, NamedKey{"AltGr", KBD_GROUP_MODIFIER, 5},
                    NamedKey{"MODIFIER_Alt", KBD_GROUP_MODIFIER, 4}, NamedKey{"LOCK_Numbers", KBD_GROUP_LOCK, 2},
                    NamedKey{"KPF", KBD_GROUP_KPNUMBER, 15}, NamedKey{"KPSYMBOL_00", KBD_GROUP_KPSYMBOL, 2},
                    NamedKey{"KPPeriod", KBD_GROUP_KPSYMBOL, 25},
                    NamedKey{"KPSYMBOL_CurrencySubunit", KBD_GROUP_KPSYMBOL, 31},
                    NamedKey{"KPEnter", KBD_GROUP_KPACTION, 0},
                    NamedKey{"KPACTION_Hexadecimal", KBD_GROUP_KPACTION, 15},
                    NamedKey{"BRAILLE_Space", KBD_GROUP_BRAILLE, 0}, NamedKey{"Forward", KBD_GROUP_BRAILLE, 10},
                    NamedKey{"NumberKey", KBD_GROUP_NUMBER, KEY_NUMBER_ANY},
                    NamedKey{"RoutingKey", KBD_GROUP_ROUTING, KEY_NUMBER_ANY}));

// These names must stay absent in their short form: the help key, for one, is found as
// "ACTION_Help" only.
TEST(KeyboardKeyNames, KeysWithoutAShortNameHaveOnlyTheLongOne) {
  EXPECT_EQ(findEntry("Help"), nullptr);
  EXPECT_EQ(findEntry("Mute"), nullptr);
  EXPECT_EQ(findEntry("Modulo"), nullptr);
  EXPECT_EQ(findEntry("Plus"), nullptr);
}

// The length is passed beside the text and the whole name has to match: "dot" must not be taken
// for the start of "dot1", nor "dot10" for "dot1" with something after it.
TEST(KeyboardFunctions, AreFoundWithoutRegardToCase) {
  const std::wstring names[] = {L"dot1", L"DOT8", L"Space", L"uppercase", L"GUI"};
  const uint32_t bits[] = {0x01, 0x80, 0x1000000, 0x20000, 0x200000};
  for (unsigned index = 0; index < 5; ++index) {
    const KeyboardFunction *function = findKeyboardFunction(names[index].data(), names[index].size());
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->bits, bits[index]);
  }
  EXPECT_EQ(findKeyboardFunction(L"dot", 3), nullptr);
  EXPECT_EQ(findKeyboardFunction(L"dot10", 5), nullptr);
  EXPECT_STREQ(keyboardFunctionTable[keyboardFunctionCount - 1].name, "gui");
}

struct Visit {
  std::vector<std::string> seen;
  unsigned limit;
};

// A null entry is the break between two arrays and is recorded as "|". Returning false ends the
// walk, which happens once the limit is reached.
bool recordVisit(const KeyNameEntry *entry, void *data) {
  Visit *visit = static_cast<Visit *>(data);
  visit->seen.push_back(entry ? entry->name : "|");
  return visit->seen.size() < visit->limit;
}

// A break comes before each array after the first, even an empty one, hence two in a row around
// the empty array and none at the end. With a limit of 3 the break itself is the visit that stops
// the walk, and the result turns false.
TEST(VisitKeyNames, VisitsEveryEntryWithABreakBetweenArraysAndStopsWhenAsked) {
  static const KeyNameEntry first[] = {{"One", 1, 0}, {"Two", 1, 1}, {nullptr, 0, 0}};
  static const KeyNameEntry empty[] = {{nullptr, 0, 0}};
  static const KeyNameEntry last[] = {{"Three", 2, 0}, {nullptr, 0, 0}};
  static const KeyNameEntry *const list[] = {first, empty, last, nullptr};

  Visit all{{}, 100};
  EXPECT_TRUE(visitKeyNames(list, recordVisit, &all));
  EXPECT_EQ(all.seen, (std::vector<std::string>{"One", "Two", "|", "|", "Three"}));

  Visit some{{}, 3};
  EXPECT_FALSE(visitKeyNames(list, recordVisit, &some));
  EXPECT_EQ(some.seen, (std::vector<std::string>{"One", "Two", "|"}));
}

// The path functions return memory that the caller has to free. Copying it first lets the checks
// compare plain strings without leaking.
std::string taken(char *path) {
  std::string text = path ? path : "(null)";
  free(path);
  return text;
}

// ".kti" is kept as an extension, but ".orig" is not taken for one and gets ".ktb" added. A name
// that already has a directory, such as "sub/x", is not put below the given directory.
TEST(KeyTablePaths, AreBuiltBelowTheTablesDirectory) {
  EXPECT_EQ(taken(ensureKeyTableExtension("desktop")), "desktop.ktb");
  EXPECT_EQ(taken(ensureKeyTableExtension("desktop.kti")), "desktop.kti");
  EXPECT_EQ(taken(makeKeyTablePath("/t", "x")), "/t/x.ktb");
  EXPECT_EQ(taken(makeKeyTablePath("/t", "sub/x")), "sub/x.ktb");
  EXPECT_EQ(taken(makeKeyboardKeyTablePath("/etc/vornix", "desktop")), "/etc/vornix/Keyboard/desktop.ktb");
  EXPECT_EQ(taken(makeKeyboardKeyTablePath("/etc/vornix", "desktop.orig")), "/etc/vornix/Keyboard/desktop.orig.ktb");
  EXPECT_EQ(taken(makeInputKeyTablePath("../etc/vornix", "ht", "bs")), "../etc/vornix/Input/ht/bs.ktb");
}

}  // namespace
