// The directives of key tables on fixture files: titles, notes, contexts,
// hot keys, mapped keys, hiding, includes and conditions on keys; the audit
// of contexts and the placeholders for partial combinations.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "key_table_fixture.h"
#include "tables/key/keyboard_keys.h"

namespace {

// For bindings written in the source only: the entry of a placeholder is null.
std::string primaryName(const KeyBinding *binding) { return binding->primaryCommand.entry->name; }

TEST(KeyTableDirectives, TitleNotesContextsHotKeysAndMappedKeys) {
  CompiledKeyTable compiled = compileKeyTableFile(keyFixturePath("directives.ktb"));
  ASSERT_TRUE(compiled.table);
  // A repeated title is reported with its line number but does not stop the compiler; the table is
  // still built and checked below.
  EXPECT_EQ(compiled.messages,
            "directives.ktb[3]: table title specified more than once\n"
            "directives.ktb[21]: context title redefined\n");

  const KeyTable *table = compiled.table.get();
  EXPECT_EQ(narrow(table->title), "Directive Sampler");
  ASSERT_EQ(table->noteCount, 2u);
  EXPECT_EQ(narrow(table->notes[0]), "Main point A");
  EXPECT_EQ(narrow(table->notes[1]), "+ detail");

  const KeyContext &defaults = contextOf(table, KEY_CONTEXT_DEFAULT);
  // The written bindings come in the order of the source, so the checks can go by index.
  // Placeholders would shift the positions and are looked at separately.
  const auto bindings = writtenBindings(defaults);
  ASSERT_EQ(bindings.size(), 3u);
  EXPECT_EQ(primaryName(bindings[0]), "HELP");
  EXPECT_TRUE(bindings[0]->flags & KBF_HIDDEN);
  EXPECT_EQ(primaryName(bindings[1]), "INFO");
  EXPECT_FALSE(bindings[1]->flags & KBF_HIDDEN);
  EXPECT_EQ(primaryName(bindings[2]), "CONTEXT");
  // The argument of CONTEXT counts from the default context: number 2 plus 1 is context 3,
  // "reading".
  EXPECT_EQ(bindings[2]->primaryCommand.value, CMD_CONTEXT + 1);

  ASSERT_EQ(defaults.hotKeyCount, 1u);
  EXPECT_EQ(keyNameOf(table, defaults.hotKeys[0].keyValue), "Escape");
  EXPECT_EQ(defaults.hotKeys[0].pressCommand.value, CMD_HOME);
  EXPECT_EQ(defaults.hotKeys[0].releaseCommand.value, CMD_BACK);

  ASSERT_EQ(defaults.mappedKeyCount, 2u);
  EXPECT_STREQ(defaults.mappedKeys[0].keyboardFunction->name, "dot1");
  EXPECT_STREQ(defaults.mappedKeys[1].keyboardFunction->name, "dot2");
  EXPECT_EQ(keyNameOf(table, defaults.mappedKeys[1].keyValue), "Dot2");
  // Superimposed functions are gathered in one set of bits, dots and modifiers alike.
  EXPECT_EQ(defaults.superimposedBits, static_cast<uint32_t>(COMMAND_DOT7 | COMMAND_FLAG_SHIFT));

  // Three contexts are built in, numbers 0 to 2, so the first one named by a source gets number 3.
  ASSERT_EQ(table->contextCount, 4u);
  const KeyContext &reading = contextOf(table, 3);
  EXPECT_EQ(narrow(reading.name), "reading");
  EXPECT_EQ(narrow(reading.title), "Reading Keys");
  // An exact comparison of the flags: a context from a source must not carry KCX_SPECIAL as the
  // menu does.
  EXPECT_EQ(reading.flags, KCX_DEFINED | KCX_REFERENCED);
  ASSERT_EQ(writtenBindings(reading).size(), 1u);
  EXPECT_EQ(writtenBindings(reading)[0]->keyCombination.anyKeyCount, 1);
}

// Unlike the operands, a note takes the Unicode escapes as well.
TEST(KeyTableDirectives, NotesExpandEveryEscape) {
  ScratchDirectory scratch;
  // The doubled backslashes leave the escapes to the key table compiler: \s is a space and \x21 an
  // exclamation mark. The expected text below has its escapes expanded by the C++ compiler.
  CompiledKeyTable compiled = compileKeyTableSource(scratch, "note caf\\u00E9\\s\\U0001F600\\x21\nbind A HOME\n");
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, "");
  ASSERT_EQ(compiled.table->noteCount, 1u);
  EXPECT_EQ(narrow(compiled.table->notes[0]), "caf\u00e9 \U0001F600!");
}

// With a source of one binding, whatever else is in the table comes from the compiler itself: the
// built-in contexts, the sorted key names and the starting state for key events.
TEST(KeyTableDirectives, BuiltInContextsAndTheStateAfterCompiling) {
  ScratchDirectory scratch;
  CompiledKeyTable compiled = compileKeyTableSource(scratch, "bind A HOME\n");
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, "");

  KeyTable *table = compiled.table.get();
  EXPECT_EQ(table->title, nullptr);
  ASSERT_EQ(table->contextCount, 3u);
  EXPECT_EQ(narrow(contextOf(table, KEY_CONTEXT_MENU).name), "menu");
  EXPECT_EQ(narrow(contextOf(table, KEY_CONTEXT_MENU).title), "Menu Bindings");
  EXPECT_EQ(contextOf(table, KEY_CONTEXT_MENU).flags, KCX_SPECIAL | KCX_DEFINED | KCX_REFERENCED);
  EXPECT_EQ(contextOf(table, KEY_CONTEXT_UNNAMED).name, nullptr);
  // The unnamed context takes up a number without being defined or referenced, and the audit still
  // reports nothing about it.
  EXPECT_EQ(contextOf(table, KEY_CONTEXT_UNNAMED).flags, 0);
  EXPECT_EQ(narrow(contextOf(table, KEY_CONTEXT_DEFAULT).title), "Default Bindings");
  EXPECT_EQ(contextOf(table, KEY_CONTEXT_DEFAULT).flags, KCX_DEFINED | KCX_REFERENCED);

  EXPECT_EQ(table->persistentContext, KEY_CONTEXT_DEFAULT);
  EXPECT_EQ(table->nextContext, KEY_CONTEXT_DEFAULT);
  EXPECT_EQ(table->currentContext, KEY_CONTEXT_DEFAULT);
  // With no key held, KEY_NUMBER_ANY fills the place of the long-press key, and there is no alarm.
  EXPECT_EQ(table->longPressKey.number, KEY_NUMBER_ANY);
  EXPECT_EQ(table->longPressContext, KEY_CONTEXT_DEFAULT);
  EXPECT_EQ(table->longPressAlarm, nullptr);

  // The key names end up sorted by value, short names before long ones.
  ASSERT_EQ(table->keyNameCount, keyboardKeyNameCount);
  for (unsigned index = 1; index < table->keyNameCount; ++index) {
    const KeyValue previous{table->keyNames[index - 1]->group, table->keyNames[index - 1]->number};
    const KeyValue current{table->keyNames[index]->group, table->keyNames[index]->number};
    // Less or equal, since the several names of one key have the same value.
    ASSERT_LE(compareKeyValues(&previous, &current), 0) << table->keyNames[index]->name;
  }
  EXPECT_STREQ(table->keyNames[0]->name, "A");
  EXPECT_STREQ(table->keyNames[1]->name, "LETTER_A");

  // Puts the table in the middle of some use by hand, so that the reset has something to undo:
  // another context, two keys down and a command waiting for a release.
  table->currentContext = 3;
  table->pressedKeyCount = 2;
  table->releaseCommand = CMD_HOME;
  resetKeyTable(table);
  EXPECT_EQ(table->currentContext, KEY_CONTEXT_DEFAULT);
  EXPECT_EQ(table->pressedKeyCount, 0u);
  EXPECT_EQ(table->releaseCommand, 0);
}

// Context and hiding belong to the file that sets them. At the end of an include both return to
// what they were in the includer, so its later bindings land where its own lines say.
TEST(KeyTableDirectives, IncludesCannotChangeTheIncludersContextOrHideState) {
  CompiledKeyTable compiled = compileKeyTableFile(keyFixturePath("includes.ktb"));
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, "");
  const KeyTable *table = compiled.table.get();

  const auto defaults = writtenBindings(contextOf(table, KEY_CONTEXT_DEFAULT));
  ASSERT_EQ(defaults.size(), 4u);
  EXPECT_EQ(primaryName(defaults[0]), "HOME");
  EXPECT_EQ(primaryName(defaults[1]), "BACK");
  EXPECT_FALSE(defaults[1]->flags & KBF_HIDDEN);
  // Hidden by the includer although the included file turned hiding off.
  EXPECT_EQ(primaryName(defaults[2]), "BOT");
  EXPECT_TRUE(defaults[2]->flags & KBF_HIDDEN);
  EXPECT_EQ(primaryName(defaults[3]), "RETURN");
  EXPECT_FALSE(defaults[3]->flags & KBF_HIDDEN);
  EXPECT_EQ(table->noteCount, 0u);

  ASSERT_EQ(table->contextCount, 4u);
  const auto inner = writtenBindings(contextOf(table, 3));
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(primaryName(inner[0]), "TOP");
  EXPECT_TRUE(inner[0]->flags & KBF_HIDDEN);
  EXPECT_TRUE(inner[1]->flags & KBF_HIDDEN);
}

// Nothing after the failed include is compiled, so B stays unbound. What came before it is kept,
// and the caller still gets a table.
TEST(KeyTableDirectives, IncludeOfAMissingFileStopsTheIncluderOnly) {
  ScratchDirectory scratch;
  CompiledKeyTable compiled = compileKeyTableSource(scratch, "bind A HOME\ninclude missing.kti\nbind B BACK\n");
  ASSERT_TRUE(compiled.table);
  EXPECT_NE(compiled.messages.find("missing.kti"), std::string::npos) << compiled.messages;
  EXPECT_EQ(writtenBindings(contextOf(compiled.table.get(), KEY_CONTEXT_DEFAULT)).size(), 1u);
}

TEST(KeyTableDirectives, SubtableExtensionVariableNamesIncludes) {
  ScratchDirectory scratch;
  scratch.write("part.kti", "bind B BACK\n");
  // The variable expands to ".kti", so the line includes the part.kti written above. An unexpanded
  // name would leave a message and no binding.
  CompiledKeyTable compiled = compileKeyTableSource(scratch, "include part\\{subtableExtension}\n");
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, "");
  EXPECT_EQ(writtenBindings(contextOf(compiled.table.get(), KEY_CONTEXT_DEFAULT)).size(), 1u);
}

TEST(KeyTableDirectives, ConditionsOnKeyNames) {
  CompiledKeyTable compiled = compileKeyTableFile(keyFixturePath("conditions.ktb"));
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, "");

  // A set, since the point is which conditions held and not the order of the bindings.
  std::set<std::string> bound;
  for (const KeyBinding *binding : writtenBindings(contextOf(compiled.table.get(), KEY_CONTEXT_DEFAULT))) {
    bound.insert(describeCombination(compiled.table.get(), binding->keyCombination));
  }
  EXPECT_EQ(bound, (std::set<std::string>{"A", "C", "RoutingKey", "F24"}));
}

TEST(KeyTableAudit, ReportsUndefinedUnreferencedAndEmptyContexts) {
  CompiledKeyTable compiled = compileKeyTableFile(keyFixturePath("audit.ktb"));
  ASSERT_TRUE(compiled.table);
  // The audit runs over the finished table, so its messages name the file but no line.
  EXPECT_EQ(compiled.messages,
            "audit.ktb: unreferenced context: unreferenced\n"
            "audit.ktb: empty context: empty\n"
            "audit.ktb: undefined context: undefined\n");
}

// The title makes the source non-empty without binding anything. A table without a single default
// binding is reported but still returned.
TEST(KeyTableAudit, EmptyDefaultContextIsReported) {
  ScratchDirectory scratch;
  CompiledKeyTable compiled = compileKeyTableSource(scratch, "title Nothing Bound\n");
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, "t.ktb: empty context: default\n");
}

// Gathers the placeholders of a context as text and checks on the way what makes one: hidden,
// without a command and without an immediate key. An insertion that fails means that the same
// combination was made twice.
std::set<std::string> placeholderSets(const KeyTable *table, unsigned context) {
  std::set<std::string> sets;
  for (const KeyBinding *binding : placeholderBindings(contextOf(table, context))) {
    EXPECT_TRUE(binding->flags & KBF_HIDDEN);
    EXPECT_EQ(binding->primaryCommand.entry, nullptr);
    EXPECT_EQ(binding->secondaryCommand.value, -1);
    EXPECT_FALSE(binding->keyCombination.flags & KCF_IMMEDIATE_KEY);
    EXPECT_TRUE(sets.insert(describeCombination(table, binding->keyCombination)).second);
  }
  return sets;
}

struct PlaceholderCase {
  const char *source;
  std::set<std::string> placeholders;
};

class KeyTablePlaceholders : public testing::TestWithParam<PlaceholderCase> {};

// Placeholders let a press of some of the keys count as partial. Making them must not give
// messages of its own, for instance about duplicates of written bindings.
TEST_P(KeyTablePlaceholders, StandForEveryPartOfALongerCombination) {
  ScratchDirectory scratch;
  CompiledKeyTable compiled = compileKeyTableSource(scratch, GetParam().source);
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, "");
  EXPECT_EQ(placeholderSets(compiled.table.get(), KEY_CONTEXT_DEFAULT), GetParam().placeholders);
}

// Three modifiers have 2^3 - 2 = 6 parts, leaving out the empty and the full set. With an
// immediate key the full set of modifiers is a part too, hence A+B for A+B+!C. Combinations bound
// by themselves need no placeholder, which leaves just A in the third case. Two equal any-keys
// share one placeholder. In the last case a binding of RoutingKey.2 does not replace the one for
// any routing key.
INSTANTIATE_TEST_SUITE_P(Sources, KeyTablePlaceholders,
                         testing::Values(PlaceholderCase{"bind A+B+C HOME\n", {"A+B", "A+C", "B+C", "A", "B", "C"}},
                                         PlaceholderCase{"bind A+B+!C HOME\n", {"A+B", "A", "B"}},
                                         PlaceholderCase{"bind A+B+!C HOME\nbind A+B BACK\nbind B TOP\n", {"A"}},
                                         PlaceholderCase{"bind !C HOME\nbind C BACK\n", {}},
                                         PlaceholderCase{"bind RoutingKey+RoutingKey CLIP_COPY\n", {"RoutingKey"}},
                                         PlaceholderCase{"bind A+RoutingKey ROUTE\nbind RoutingKey.2 HOME\n",
                                                         {"A", "RoutingKey"}}));

TEST(KeyTablePlaceholders, TenModifiersGiveEveryProperSubsetQuickly) {
  ScratchDirectory scratch;
  const auto start = std::chrono::steady_clock::now();
  CompiledKeyTable compiled = compileKeyTableSource(scratch, "bind A+B+C+D+E+F+G+H+I+J HOME\n");
  // Taken straight after compiling, so that the checks below do not count towards the limit.
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(compiled.table);
  // 2^10 - 2 = 1022: all subsets of ten keys without the empty and the full one.
  EXPECT_EQ(placeholderSets(compiled.table.get(), KEY_CONTEXT_DEFAULT).size(), 1022u);
  EXPECT_LT(elapsed, std::chrono::seconds(1));
}

// Immediate keys lead, then the number of modifiers decides, then the key values. The bindings are
// written out of order on purpose, so that an unsorted list cannot pass.
TEST(KeyTableSorting, BindingsAreSortedImmediateKeysFirstThenBySize) {
  ScratchDirectory scratch;
  CompiledKeyTable compiled = compileKeyTableSource(scratch,
                                                    "bind B+C HOME\n"
                                                    "bind A+!C HOME\n"
                                                    "bind C HOME\n"
                                                    "bind !B HOME\n"
                                                    "bind A+B HOME\n"
                                                    "hotkey Z HOME NOOP\n"
                                                    "hotkey A HOME NOOP\n"
                                                    "map Dot2 dot2\n"
                                                    "map Dot1 dot1\n");
  ASSERT_TRUE(compiled.table);
  const KeyTable *table = compiled.table.get();
  const KeyContext &context = contextOf(table, KEY_CONTEXT_DEFAULT);

  std::vector<std::string> order;
  for (unsigned index = 0; index < context.keyBindingCount; ++index) {
    order.push_back(describeCombination(table, context.sortedKeyBindings[index]->keyCombination));
  }
  // The source has five bindings but the list has seven: the placeholders A and B are sorted in
  // among the written ones.
  EXPECT_EQ(order, (std::vector<std::string>{"!B", "A+!C", "A", "B", "C", "A+B", "B+C"}));

  ASSERT_EQ(context.hotKeyCount, 2u);
  // Z was written before A, and Dot2 before Dot1.
  EXPECT_EQ(keyNameOf(table, context.sortedHotKeys[0]->keyValue), "A");
  EXPECT_EQ(keyNameOf(table, context.sortedMappedKeys[0]->keyValue), "Dot1");
}

TEST(KeyTableContexts, NoMoreThan256ContextsAndNoWrap) {
  ScratchDirectory scratch;
  std::string source;
  // The first free number is 3, so the name of a context matches its number: c255 gets 255, the
  // last one, and c256 finds no room. Numbers wrapping in a byte would lead c256 to context 0.
  for (unsigned number = 3; number <= 256; ++number) {
    source += "context c" + std::to_string(number) + " Title\nbind A HOME\n";
  }
  source += "context default\nbind A CONTEXT+c255:CONTEXT+c256\n";

  CompiledKeyTable compiled = compileKeyTableSource(scratch, source);
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.table->contextCount, 256u);
  EXPECT_EQ(narrow(contextOf(compiled.table.get(), 255).name), "c255");

  const std::string expected =
      "t.ktb[507]: too many contexts: c256\n"
      "t.ktb[510]: too many contexts: c256\n";
  // Only the start is compared, because the audit adds messages about the many contexts that
  // nothing refers to.
  EXPECT_EQ(compiled.messages.substr(0, expected.size()), expected);
  // The last binding is dropped as a whole although its first command is valid. The line after the
  // refused context c256 must not slip into the default context either.
  EXPECT_TRUE(writtenBindings(contextOf(compiled.table.get(), KEY_CONTEXT_DEFAULT)).empty());
}

TEST(KeyTableCommands, ATableThatBindsEveryCommandOnce) {
  // Each command by its name in lower case, on a combination of two keys of
  // its own.
  ScratchDirectory scratch;
  std::string source;
  unsigned index = 0;
  for (const CommandRow *row = commandTable; row->name; ++row, ++index) {
    std::string name = row->name;
    // tolower is undefined for negative values, which a plain char may have; the cast to unsigned
    // char rules them out.
    for (char &character : name) character = static_cast<char>(tolower(static_cast<unsigned char>(character)));
    // 24 commands share a letter: index 0 is A+F1, 23 is A+F24 and 24 is B+F1. The combinations
    // stay distinct while the letters last, up to 26 * 24 = 624 commands.
    source += "bind " + std::string(1, static_cast<char>('A' + index / 24)) + "+F" + std::to_string(index % 24 + 1) +
              " " + name + "\n";
  }

  CompiledKeyTable compiled = compileKeyTableSource(scratch, source);
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, "");

  const auto bindings = writtenBindings(contextOf(compiled.table.get(), KEY_CONTEXT_DEFAULT));
  ASSERT_EQ(bindings.size(), commandTableCount);
  for (unsigned number = 0; number < commandTableCount; ++number) {
    // The binding must point at the table's own row, which also shows that names are found in
    // lower case. Bindings keep the order of the source, here that of the command table.
    EXPECT_EQ(bindings[number]->primaryCommand.entry, &commandTable[number]) << commandTable[number].name;
    EXPECT_EQ(bindings[number]->primaryCommand.value, static_cast<int>(commandTable[number].code));
  }
}

// Unlike a missing include, a missing main file gives no table at all, just a message with its
// name.
TEST(KeyTableFiles, MissingSourceGivesNoTable) {
  ScratchDirectory scratch;
  CompiledKeyTable compiled = compileKeyTableFile(scratch.file("absent.ktb"));
  EXPECT_FALSE(compiled.table);
  EXPECT_NE(compiled.messages.find("absent.ktb"), std::string::npos);
}

// The list given here takes the place of the keyboard's names, so A is unknown. Its line is
// reported and dropped, and the two bindings before it stay.
TEST(KeyTableFiles, CompiledAgainstADriversKeyNames) {
  static const KeyNameEntry frontKeys[] = {{"Left", 1, 0}, {"Right", 1, 1}, {nullptr, 0, 0}};
  static const KeyNameEntry routingKeys[] = {{"RoutingKey", 2, KEY_NUMBER_ANY}, {nullptr, 0, 0}};
  static const KeyNameEntry *const keyNames[] = {frontKeys, routingKeys, nullptr};

  ScratchDirectory scratch;
  CompiledKeyTable compiled = compileKeyTableSource(
      scratch, "ifkey Left bind Left FWINLT\nbind Right+RoutingKey CLIP_NEW\nbind A HOME\n", "t.ktb", keyNames);
  ASSERT_TRUE(compiled.table);
  EXPECT_EQ(compiled.messages, "t.ktb[3]: unknown key name: A\n");
  // The names of both arrays are counted together, without the null entries that end them.
  EXPECT_EQ(compiled.table->keyNameCount, 3u);
  EXPECT_EQ(writtenBindings(contextOf(compiled.table.get(), KEY_CONTEXT_DEFAULT)).size(), 2u);
}

}  // namespace
