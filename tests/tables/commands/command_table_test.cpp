// The command table's rows and groups, lookups by code, and descriptions.
#include "tables/commands/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/program.h"

namespace {

// The table ends at a row with a null name, so the walk needs no count of its own and can check
// commandTableCount instead. That count leaves the end row out.
TEST(CommandTable, EveryRowIsFoundByItsOwnCodeAndNamesAreUnique) {
  std::set<std::string> names;
  unsigned count = 0;
  for (const CommandRow *row = commandTable; row->name; ++row, ++count) {
    // Compares addresses, not contents: the lookup must hand back the row inside commandTable
    // itself. Two rows with one code would fail here, since one code can lead to one row only.
    EXPECT_EQ(lookupCommand(static_cast<int>(row->code)), row) << row->name;
    EXPECT_TRUE(names.insert(row->name).second) << row->name;
  }
  EXPECT_EQ(count, commandTableCount);
}

// Three checks work together: a listed code has a row, no code is listed twice, and the total
// equals the number of rows. As long as the groups list plain codes without arguments, no command
// can then be left out.
TEST(CommandTable, GroupsHoldEveryCommandExactlyOnce) {
  std::set<int> codes;
  unsigned count = 0;
  for (unsigned group = 0; group < commandGroupCount; ++group) {
    const CommandGroupEntry &entry = commandGroupTable[group];
    for (unsigned index = 0; index < entry.count; ++index, ++count) {
      // Stops the test at a code without a row, such as one whose row was removed from the table
      // but not from its group.
      ASSERT_NE(lookupCommand(entry.codes[index]), nullptr) << entry.name;
      EXPECT_TRUE(codes.insert(entry.codes[index]).second) << entry.name << " " << entry.codes[index];
    }
  }
  EXPECT_EQ(count, commandTableCount);
  EXPECT_STREQ(commandGroupTable[0].name, "Special Modes");
  EXPECT_STREQ(commandGroupTable[commandGroupCount - 1].name, "Internal Functions");
}

struct LookupCase {
  int code;
  const char *name;  // null: no row
};

class CommandLookup : public testing::TestWithParam<LookupCase> {};

// Checks the two outcomes apart, since a missing row has no name to compare. The ASSERT keeps the
// null row from being read on the next line.
TEST_P(CommandLookup, FindsTheRowOfTheCodeProper) {
  const CommandRow *row = lookupCommand(GetParam().code);
  if (!GetParam().name) {
    EXPECT_EQ(row, nullptr) << (row ? row->name : "");
  } else {
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, GetParam().name);
  }
}

// The low byte of 0x0105 is an argument of ROUTE (0x0100 + 5), and 0x10105 adds a flag above the
// low 16 bits; both must lead to the same row. 0x7C has a row and 0x7D none, so a search for the
// nearest lower code must not stretch a command without arguments. 0x21FF is PASSCHAR with its
// highest argument, 255. With -1 all bits are set, and clearing the flags must still leave a code
// without a row.
INSTANTIATE_TEST_SUITE_P(Codes, CommandLookup,
                         testing::Values(LookupCase{0x0000, "NOOP"}, LookupCase{0x0105, "ROUTE"},
                                         LookupCase{0x10105, "ROUTE"}, LookupCase{0x7C, "TOUCH_NAV"},
                                         LookupCase{0x7D, nullptr}, LookupCase{0xFF, nullptr},
                                         LookupCase{0x2005, "KEY_CURSOR_RIGHT"}, LookupCase{0x2010, "KEY_FUNCTION"},
                                         LookupCase{0x21FF, "PASSCHAR"}, LookupCase{0x1800, nullptr},
                                         LookupCase{0x27FF, "TOUCH_AT"}, LookupCase{0x2800, nullptr},
                                         LookupCase{0x40001, "LNUP"}, LookupCase{-1, nullptr}));

// The first lookup makes sure the sorted copy exists before the exit actions free it. The second
// one must notice that the copy is gone and build it again, not search freed memory.
TEST(CommandLookup, SortedCopyIsMadeAgainAfterTheExitActionsFreedIt) {
  ASSERT_NE(lookupCommand(CMD_HOME), nullptr);
  runExitActions();
  const CommandRow *row = lookupCommand(CMD_HOME);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->name, "HOME");
}

struct DescriptionCase {
  int code;
  int options;
  const char *text;
};

class CommandDescription : public testing::TestWithParam<DescriptionCase> {};

// The length returned is that of the text without its terminating null, so it can be used as the
// offset for adding more.
TEST_P(CommandDescription, ReadsAsExpected) {
  char buffer[0x100];
  const size_t length = formatCommandDescription(GetParam().code, buffer, sizeof(buffer), GetParam().options);
  EXPECT_STREQ(buffer, GetParam().text);
  EXPECT_EQ(length, std::string(GetParam().text).size());
}

constexpr int ARG = COMMAND_DESCRIBE_ARGUMENT;

// Arguments are stored from 0, so CMD_ROUTE + 5 reads "#6". 0xFF means the cursor for DESCCHAR but
// is plain column 256 for ROUTE; the cursor option likewise changes DESCCHAR + 0 and leaves ROUTE
// + 0 alone. CLIP_COPY shows its two ends as stored: 4 in the low byte and 9 from bit 24 up give
// "#4-9". PASSCHAR splits its character the same way: 0xAC and 0x20 make U+20AC.
INSTANTIATE_TEST_SUITE_P(
    Codes, CommandDescription,
    testing::Values(DescriptionCase{0x7D, 0, "unknown command: 00007D"},
                    DescriptionCase{-1, ARG, "unknown command: FFFFFFFF"},
                    DescriptionCase{CMD_HOME, COMMAND_DESCRIBE_NAME, "HOME: go to screen cursor"},
                    // Toggles: one state, the other, or both.
                    DescriptionCase{CMD_FREEZE | COMMAND_FLAG_TOGGLE_OFF, 0, "set screen image unfrozen"},
                    DescriptionCase{CMD_FREEZE | COMMAND_FLAG_TOGGLE_ON, 0, "set screen image frozen"},
                    DescriptionCase{CMD_FREEZE, 0, "set screen image frozen/unfrozen"},
                    DescriptionCase{CMD_CSRSIZE | COMMAND_FLAG_TOGGLE_OFF, 0, "set screen cursor style underline"},
                    DescriptionCase{CMD_SLIDEWIN | COMMAND_FLAG_TOGGLE_ON, 0, "set sliding braille window on"},
                    DescriptionCase{CMD_HELP | COMMAND_FLAG_TOGGLE_ON, 0, "enter/leave help display"},
                    // Columns, rows and offsets count from 1.
                    DescriptionCase{CMD_ROUTE + 5, ARG, "bring screen cursor to character #6"},
                    DescriptionCase{CMD_ROUTE + 0xFF, ARG, "bring screen cursor to character #256"},
                    DescriptionCase{CMD_ROUTE + 0, ARG | COMMAND_DESCRIBE_CURSOR,
                                    "bring screen cursor to character #1"},
                    DescriptionCase{CMD_ROUTE + 5, 0, "bring screen cursor to character"},
                    DescriptionCase{CMD_DESCCHAR + 0xFF, ARG, "describe character at cursor"},
                    DescriptionCase{CMD_DESCCHAR + 0, ARG, "describe character #1"},
                    DescriptionCase{CMD_DESCCHAR + 0, ARG | COMMAND_DESCRIBE_CURSOR, "describe character at cursor"},
                    DescriptionCase{CMD_SWITCHVT + 2, ARG, "switch to a specific virtual terminal #3"},
                    DescriptionCase{CMD_KEY_FUNCTION + 2, ARG, "function key #3"},
                    DescriptionCase{CMD_GOTOLINE + 9 + COMMAND_FLAG_SCALED + COMMAND_FLAG_TOLEFT + COMMAND_FLAG_ROUTE,
                                    ARG, "go to selected line #10 + route + scaled + toleft"},
                    DescriptionCase{CMD_CLIP_COPY + 4 + (9 << 24), ARG, "copy characters to clipboard #4-9"},
                    // Motion, row and vertical modifiers show without the argument option too.
                    DescriptionCase{CMD_LNUP + COMMAND_FLAG_ROUTE, 0, "go up one line + route"},
                    DescriptionCase{CMD_GOTOLINE + COMMAND_FLAG_SCALED, 0, "go to selected line + scaled"},
                    // Dots, characters and key codes.
                    DescriptionCase{CMD_PASSDOTS + COMMAND_DOT1 + COMMAND_DOT2 + COMMAND_FLAG_SPACE, ARG,
                                    "type braille dots [C12]"},
                    DescriptionCase{CMD_PASSDOTS, ARG, "type braille dots [space]"},
                    DescriptionCase{CMD_PASSDOTS + COMMAND_DOT8 + COMMAND_DOT3, ARG, "type braille dots [38]"},
                    DescriptionCase{CMD_PASSDOTS + COMMAND_DOT1 + COMMAND_FLAG_SHIFT + COMMAND_FLAG_CONTROL +
                                        COMMAND_FLAG_META + COMMAND_FLAG_ALTGR + COMMAND_FLAG_GUI,
                                    ARG, "type braille dots [1] + shift + control + meta + altgr + gui"},
                    DescriptionCase{CMD_PASSCHAR + 'a' + COMMAND_FLAG_UPPER + COMMAND_FLAG_SHIFT, ARG,
                                    "type unicode character [U+0061] + shift + upper"},
                    DescriptionCase{CMD_PASSCHAR + 0xAC + (0x20 << 24), ARG, "type unicode character [U+20AC]"},
                    DescriptionCase{CMD_PASSXT + 0x1C + COMMAND_FLAG_RELEASE + COMMAND_FLAG_EMUL1, ARG,
                                    "XT (set 1) keyboard scan code [\\X1C] + release + emul1"},
                    DescriptionCase{CMD_PASSAT + 0x5A + COMMAND_FLAG_EMUL0, COMMAND_DESCRIBE_NAME | ARG,
                                    "PASSAT: AT (set 2) keyboard scan code [\\X5A] + emul0"},
                    DescriptionCase{CMD_KEY_ENTER + COMMAND_FLAG_CONTROL, ARG, "enter key + control"}));

// Cut text still ends in a null, and the result counts what was written, not what was wanted: 8
// bytes hold the 7 characters "HOME: g".
TEST(CommandDescription, IsCutToTheBuffer) {
  char buffer[8];
  EXPECT_EQ(formatCommandDescription(CMD_HOME, buffer, sizeof(buffer), COMMAND_DESCRIBE_NAME), 7u);
  EXPECT_STREQ(buffer, "HOME: g");

  char code[12];
  EXPECT_EQ(formatCommandCode(code, sizeof(code), CMD_LNUP), 11u);
  EXPECT_STREQ(code, "000001 (LNU");

  char none[1] = {'x'};
  // With a size of 0 there is no room even for the terminating null, so the buffer must stay
  // untouched.
  EXPECT_EQ(formatCommandDescription(CMD_HOME, none, 0, 0), 0u);
  EXPECT_EQ(none[0], 'x');
}

// The code comes first as six hexadecimal digits with flags and argument included: the route flag
// 0x40000 and LNUP's 1 give 040001. The description in the brackets shows the argument without
// being asked for it.
TEST(CommandCode, ShowsTheCodeNameArgumentAndModifiers) {
  char buffer[0x100];
  formatCommandCode(buffer, sizeof(buffer), CMD_LNUP | COMMAND_FLAG_ROUTE);
  EXPECT_STREQ(buffer, "040001 (LNUP: go up one line + route)");
  formatCommandCode(buffer, sizeof(buffer), CMD_ROUTE + 3);
  EXPECT_STREQ(buffer, "000103 (ROUTE: bring screen cursor to character #4)");
}

// The buffer is written from its start at each call: " + off" is gone after the second one. A zero
// value must leave an empty string, not the text of the call before. The length counts the
// separators: " + dot2" is 7 and " + space" 8, together 15.
TEST(CommandModifiers, NamesEveryWordWhoseBitIsSet) {
  char buffer[0x40];
  EXPECT_EQ(appendModifierNames(buffer, sizeof(buffer), COMMAND_FLAG_TOGGLE_OFF, commandModifiersToggle), 6u);
  EXPECT_STREQ(buffer, " + off");
  EXPECT_EQ(appendModifierNames(buffer, sizeof(buffer), COMMAND_DOT2 | COMMAND_FLAG_SPACE, commandModifiersBraille),
            15u);
  EXPECT_STREQ(buffer, " + dot2 + space");
  EXPECT_EQ(appendModifierNames(buffer, sizeof(buffer), 0, commandModifiersInput), 0u);
  EXPECT_STREQ(buffer, "");
}

}  // namespace
