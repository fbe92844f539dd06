// Key combinations and commands as bind lines write them, and the problem
// each malformed operand reports.
#include <gtest/gtest.h>

#include "key_table_fixture.h"
#include "tables/key/keyboard_keys.h"

namespace {

// One key operand and the combination it should compile to. The operand lands between "bind " and
// " NOOP", so it cannot hold white space.
struct CombinationCase {
  const char *keys;
  // Keys are named by the first name the table has for them, so an alias or another spelling comes
  // back changed: "letter_z+ShiftLeft+f1" reads "Z+ShiftLeft+F1".
  const char *described;  // as written, from the stored modifiers and positions
  // The immediate key is not counted: "A+B+!C" has 2 modifiers.
  unsigned modifierCount;
  bool immediate;
  // Counts group names written without a number, the immediate key included: "Space+!RoutingKey"
  // gives 1, "RoutingKey+RoutingKey" gives 2, and "RoutingKey.3" gives 0 because it names a single
  // key.
  unsigned anyKeyCount;
};

class KeyCombinations : public testing::TestWithParam<CombinationCase> {};

// Two properties are checked together: modifierKeys is in sorted order, and modifierPositions
// still leads back to the order written. Checking only one of them would let the other break
// unnoticed.
TEST_P(KeyCombinations, AreStoredSortedWithTheOrderWritten) {
  ScratchDirectory scratch;
  const CombinationCase &test = GetParam();
  CompiledKeyTable compiled = compileKeyTableSource(scratch, std::string("bind ") + test.keys + " NOOP\n");
  ASSERT_TRUE(compiled.table);
  // Accepted operands must compile without any warning, so even a stray message about the rest of
  // the table fails the case.
  EXPECT_EQ(compiled.messages, "");

  // Placeholder bindings, those with a primary command value of -1, are left out here, so the
  // count of 1 stands for the single bind line.
  const auto bindings = writtenBindings(contextOf(compiled.table.get(), KEY_CONTEXT_DEFAULT));
  ASSERT_EQ(bindings.size(), 1u);
  const KeyCombination &combination = bindings[0]->keyCombination;
  // describeCombination goes through modifierPositions. If "C+B+A" is stored as A, B, C, the
  // positions have to be 2, 1, 0 for the text to come out as written.
  EXPECT_EQ(describeCombination(compiled.table.get(), combination), test.described);
  EXPECT_EQ(combination.modifierCount, test.modifierCount);
  EXPECT_EQ((combination.flags & KCF_IMMEDIATE_KEY) != 0, test.immediate);
  EXPECT_EQ(combination.anyKeyCount, test.anyKeyCount);

  // Each modifier is compared with the one before it, so nothing runs for fewer than two. Equal
  // neighbours are allowed, because "RoutingKey+RoutingKey" stores the same any-key value twice.
  for (unsigned index = 1; index < combination.modifierCount; ++index) {
    EXPECT_LE(compareKeyValues(&combination.modifierKeys[index - 1], &combination.modifierKeys[index]), 0);
  }
}

// The last two cases sit at the limit: ten modifiers are accepted, and an immediate key may come
// on top of them. An eleventh modifier is refused in OperandProblems. Numbers after a group name
// may be hexadecimal, as 0x10 for 16, and 255 is the highest accepted.
INSTANTIATE_TEST_SUITE_P(
    Binds, KeyCombinations,
    testing::Values(CombinationCase{"A+B+!C", "A+B+!C", 2, true, 0}, CombinationCase{"C+B+A", "C+B+A", 3, false, 0},
                    CombinationCase{"letter_z+ShiftLeft+f1", "Z+ShiftLeft+F1", 3, false, 0},
                    CombinationCase{"!Enter", "!Enter", 0, true, 0},
                    CombinationCase{"RoutingKey+RoutingKey", "RoutingKey+RoutingKey", 2, false, 2},
                    CombinationCase{"Space+!RoutingKey", "Space+!RoutingKey", 1, true, 1},
                    CombinationCase{"RoutingKey.3", "RoutingKey.3", 1, false, 0},
                    CombinationCase{"NumberKey.0x10+RoutingKey.255", "NumberKey.16+RoutingKey.255", 2, false, 0},
                    CombinationCase{"J+I+H+G+F+E+D+C+B+A", "J+I+H+G+F+E+D+C+B+A", 10, false, 0},
                    CombinationCase{"J+I+H+G+F+E+D+C+B+A+!K", "J+I+H+G+F+E+D+C+B+A+!K", 10, true, 0}));

// Looks at the stored number itself. The cases above read it through keyNameOf, which adds the one
// back, so they show the number as written and not as stored.
TEST(KeyCombinations, NumberedKeyOfAGroupStoresTheNumberLessOne) {
  ScratchDirectory scratch;
  CompiledKeyTable compiled = compileKeyTableSource(scratch, "bind RoutingKey.3 ROUTE\n");
  ASSERT_TRUE(compiled.table);
  const auto bindings = writtenBindings(contextOf(compiled.table.get(), KEY_CONTEXT_DEFAULT));
  ASSERT_EQ(bindings.size(), 1u);
  EXPECT_EQ(bindings[0]->keyCombination.modifierKeys[0].group, KBD_GROUP_ROUTING);
  EXPECT_EQ(bindings[0]->keyCombination.modifierKeys[0].number, 2);
}

// One command operand and the two commands it should bind. The part before the colon is the
// primary command and the part after it the secondary.
struct CommandCase {
  const char *commands;
  const char *primary;  // row name, null for the empty command
  // The complete code: the command with its flags and argument added in.
  int primaryValue;
  // Null when no secondary command is written; the binding then carries the NOOP row with value 0.
  const char *secondary;
  int secondaryValue;
};

class BoundCommands : public testing::TestWithParam<CommandCase> {};

// The messages are not compared, only printed when the binding is missing, since a rejected
// operand drops its line and the warning tells why.
TEST_P(BoundCommands, CarryTheirModifiersAndArguments) {
  ScratchDirectory scratch;
  const CommandCase &test = GetParam();
  CompiledKeyTable compiled = compileKeyTableSource(scratch, std::string("bind A ") + test.commands + "\n");
  ASSERT_TRUE(compiled.table);

  const auto bindings = writtenBindings(contextOf(compiled.table.get(), KEY_CONTEXT_DEFAULT));
  ASSERT_EQ(bindings.size(), 1u) << compiled.messages;
  const KeyBinding &binding = *bindings[0];
  // An empty command still has an entry, the NOOP row, which is why the name can be read without a
  // null check. Its value is 0 and not -1, so ":LNDN" counts as a written binding.
  EXPECT_STREQ(binding.primaryCommand.entry->name, test.primary ? test.primary : "NOOP");
  EXPECT_EQ(binding.primaryCommand.value, test.primaryValue);
  EXPECT_STREQ(binding.secondaryCommand.entry->name, test.secondary ? test.secondary : "NOOP");
  EXPECT_EQ(binding.secondaryCommand.value, test.secondaryValue);
}

// Numeric arguments follow C notation: 0x1F adds 31 and 010 adds 8. The euro sign is U+20AC, and
// its code is split: the low byte 0xAC goes into the argument and the high byte 0x20 into the top
// eight bits. A context first named by a command takes the next free number, so "new" becomes 1
// after the default context at 0.
INSTANTIATE_TEST_SUITE_P(
    Binds, BoundCommands,
    testing::Values(
        CommandCase{"LNUP:LNDN", "LNUP", CMD_LNUP, "LNDN", CMD_LNDN},
        CommandCase{":LNDN", nullptr, 0, "LNDN", CMD_LNDN}, CommandCase{"lnup:", "LNUP", CMD_LNUP, nullptr, 0},
        CommandCase{"FREEZE+on", "FREEZE", CMD_FREEZE | COMMAND_FLAG_TOGGLE_ON, nullptr, 0},
        CommandCase{"Freeze+OFF", "FREEZE", CMD_FREEZE | COMMAND_FLAG_TOGGLE_OFF, nullptr, 0},
        CommandCase{"GOTOLINE+toleft+scaled+route", "GOTOLINE",
                    CMD_GOTOLINE + COMMAND_FLAG_TOLEFT + COMMAND_FLAG_SCALED + COMMAND_FLAG_ROUTE, nullptr, 0},
        CommandCase{"ROUTE+5", "ROUTE", CMD_ROUTE + 5, nullptr, 0},
        CommandCase{"ROUTE+0x1F:DESCCHAR+010", "ROUTE", CMD_ROUTE + 0x1F, "DESCCHAR", CMD_DESCCHAR + 8},
        CommandCase{"KEY_FUNCTION+241", "KEY_FUNCTION", CMD_KEY_FUNCTION + 241, nullptr, 0},
        CommandCase{"KEY_FUNCTION+shift+gui+2", "KEY_FUNCTION",
                    CMD_KEY_FUNCTION + 2 + COMMAND_FLAG_SHIFT + COMMAND_FLAG_GUI, nullptr, 0},
        CommandCase{
            "PASSDOTS+dot1+dot8+space+upper+control", "PASSDOTS",
            CMD_PASSDOTS + COMMAND_DOT1 + COMMAND_DOT8 + COMMAND_FLAG_SPACE + COMMAND_FLAG_UPPER + COMMAND_FLAG_CONTROL,
            nullptr, 0},
        CommandCase{"PASSCHAR+a+upper+meta+altgr", "PASSCHAR",
                    CMD_PASSCHAR + 'a' + COMMAND_FLAG_UPPER + COMMAND_FLAG_META + COMMAND_FLAG_ALTGR, nullptr, 0},
        CommandCase{"PASSCHAR+€", "PASSCHAR", CMD_PASSCHAR + 0xAC + (0x20 << 24), nullptr, 0},
        CommandCase{"PASSXT+release+emul0", "PASSXT", CMD_PASSXT + COMMAND_FLAG_RELEASE + COMMAND_FLAG_EMUL0, nullptr,
                    0},
        CommandCase{"PASSPS2+emul1", "PASSPS2", CMD_PASSPS2 + COMMAND_FLAG_EMUL1, nullptr, 0},
        CommandCase{"CONTEXT+default", "CONTEXT", CMD_CONTEXT + 0, nullptr, 0},
        CommandCase{"CONTEXT+new", "CONTEXT", CMD_CONTEXT + 1, nullptr, 0}));

// A whole line of source, directive included, and the single warning it should give.
struct ProblemCase {
  const char *line;
  const char *warning;  // the message after "t.ktb[1]: "
};

class OperandProblems : public testing::TestWithParam<ProblemCase> {};

// The second line is a valid binding. It shows that compiling goes on after the bad line, and it
// keeps the default context from being reported as empty, which would add a second message.
TEST_P(OperandProblems, AreReportedWithFileAndLineAndDropTheLine) {
  ScratchDirectory scratch;
  const ProblemCase &test = GetParam();
  CompiledKeyTable compiled = compileKeyTableSource(scratch, std::string(test.line) + "\nbind Z HOME\n");
  ASSERT_TRUE(compiled.table);

  // The whole text is compared, so a bad operand must give exactly one warning. The directory was
  // already removed from the path by compileKeyTableFile.
  EXPECT_EQ(compiled.messages, std::string("t.ktb[1]: ") + test.warning + "\n");
  const KeyContext &context = contextOf(compiled.table.get(), KEY_CONTEXT_DEFAULT);
  // The one binding left is that of Z. Together with the hot key and mapped key counts below, this
  // shows that bind, hotkey and map lines leave nothing behind when they fail.
  EXPECT_EQ(writtenBindings(context).size(), 1u);
  EXPECT_EQ(context.hotKeyCount, 0u);
  EXPECT_EQ(context.mappedKeyCount, 0u);
}

// Several cases sit just past an accepted value: key numbers 0 and 256, argument 256 for ROUTE and
// 242 for KEY_FUNCTION. The last key of a combination has its own messages: "A+A+B" reports a
// duplicate modifier key, but "A+B+letter_a" a duplicate key, under the name as written. An
// exclamation mark counts only before the last key, so "A+!B+C" looks for a key named "!B". A
// modifier already used, or excluded by an earlier one as off is by on, is reported as unknown.
INSTANTIATE_TEST_SUITE_P(Lines, OperandProblems,
                         testing::Values(ProblemCase{"bind", "key combination not specified"},
                                         ProblemCase{"bind A", "command not specified"},
                                         ProblemCase{"bind .3 ROUTE", "missing key group name: .3"},
                                         ProblemCase{"bind RoutingKey. ROUTE", "missing key number: RoutingKey."},
                                         ProblemCase{"bind Nope+A HOME", "unknown key name: Nope"},
                                         ProblemCase{"bind Nope.2 HOME", "unknown key name: Nope"},
                                         ProblemCase{"bind RoutingKey.0 ROUTE", "invalid key number: 0"},
                                         ProblemCase{"bind RoutingKey.256 ROUTE", "invalid key number: 256"},
                                         ProblemCase{"bind RoutingKey.x ROUTE", "invalid key number: x"},
                                         ProblemCase{"bind A.2 HOME", "not a key group: A"},
                                         ProblemCase{"bind A+B+C+D+E+F+G+H+I+J+K HOME", "too many modifier keys"},
                                         ProblemCase{"bind A++B HOME", "missing modifier key"},
                                         ProblemCase{"bind +A HOME", "missing modifier key"},
                                         ProblemCase{"bind A+ HOME", "missing key"},
                                         ProblemCase{"bind A+! HOME", "missing key"},
                                         ProblemCase{"bind A+A+B HOME", "duplicate modifier key: A"},
                                         ProblemCase{"bind A+B+letter_a HOME", "duplicate key: letter_a"},
                                         ProblemCase{"bind A+!A HOME", "duplicate key: A"},
                                         ProblemCase{"bind A+!B+C HOME", "unknown key name: !B"},
                                         ProblemCase{"bind A +HOME", "missing command name"},
                                         ProblemCase{"bind A NOPE+on", "unknown command name: NOPE"},
                                         ProblemCase{"bind A HOME+", "missing command modifier"},
                                         ProblemCase{"bind A HOME++route", "missing command modifier"},
                                         ProblemCase{"bind A LNUP:LNDN:TOP", "too many commands: :TOP"},
                                         ProblemCase{"bind A LNUP+route+route", "unknown command modifier: route"},
                                         ProblemCase{"bind A FREEZE+on+off", "unknown command modifier: off"},
                                         ProblemCase{"bind A HOME+on", "unknown command modifier: on"},
                                         ProblemCase{"bind A ROUTE+256", "unknown command modifier: 256"},
                                         ProblemCase{"bind A ROUTE+1+2", "unknown command modifier: 2"},
                                         ProblemCase{"bind A ROUTE+-1", "unknown command modifier: -1"},
                                         ProblemCase{"bind A KEY_FUNCTION+242", "unknown command modifier: 242"},
                                         ProblemCase{"bind A PASSDOTS+dot1+dot1", "unknown command modifier: dot1"},
                                         ProblemCase{"bind A PASSCHAR+a+b", "unknown command modifier: b"},
                                         ProblemCase{"bind A CONTEXT+menu", "invalid target context: menu"},
                                         ProblemCase{"bind A CONTEXT+default+y", "unknown command modifier: y"},
                                         // Rows, key codes and ranges take their argument from the keys pressed.
                                         ProblemCase{"bind A GOTOLINE+7", "unknown command modifier: 7"},
                                         ProblemCase{"bind A PASSXT+0x1C", "unknown command modifier: 0x1C"},
                                         ProblemCase{"bind A CLIP_COPY+1", "unknown command modifier: 1"},
                                         ProblemCase{"hotkey A", "command not specified"},
                                         ProblemCase{"hotkey A HOME:BACK NOOP", "too many commands: :BACK"},
                                         ProblemCase{"hotkey A HOME NOOP:TOP", "too many commands: :TOP"},
                                         ProblemCase{"hotkey Nope HOME NOOP", "unknown key name: Nope"},
                                         ProblemCase{"map RoutingKey dot1", "cannot map a key group"},
                                         ProblemCase{"map A dot9", "unknown keyboard function: dot9"},
                                         ProblemCase{"map A", "keyboard function name not specified"},
                                         ProblemCase{"superimpose sideways", "unknown keyboard function: sideways"},
                                         ProblemCase{"hide maybe", "unknown hide state: maybe"},
                                         ProblemCase{"hide", "hide state not specified"},
                                         ProblemCase{"context", "context name not specified"},
                                         ProblemCase{"bind A\\u0041 HOME", "invalid escape sequence: \\u"},
                                         ProblemCase{"frobnicate A HOME", "unknown key table directive: frobnicate"}));

// The primary command is handled before the secondary one fails, so "later" already exists when
// the line is dropped.
TEST(OperandProblems, ContextCreatedByAFailedCommandIsStillReferenced) {
  ScratchDirectory scratch;
  // Only the first line would have bound a key in the default context. B is bound after the
  // context line and so belongs to "later", which leaves the default context with no bindings.
  CompiledKeyTable compiled = compileKeyTableSource(scratch, "bind A CONTEXT+later:NOPE\ncontext later\nbind B HOME\n");
  ASSERT_TRUE(compiled.table);
  // "later" is neither undefined nor unreferenced; only the default context
  // is found empty.
  EXPECT_EQ(compiled.messages, "t.ktb[1]: unknown command name: NOPE\nt.ktb: empty context: default\n");
}

}  // namespace
