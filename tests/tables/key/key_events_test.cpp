/*
 * Plays key presses and releases against key tables compiled from short sources and checks which
 * commands reach the handler, in what order and when. The fixture turns key names into group and
 * number and passes them to applyKeyEvent, which answers at once but only queues its commands;
 * they are recorded when the queue runs, either through issued() or while a test waits. The table
 * remembers pressed keys, contexts and the long-press alarm between calls, so the order of events
 * within a test matters. Taking the recorded commands empties the record, so a comparison covers
 * just the events since the last one.
 */
#include "tables/key/key_events.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "tables/commands/command_codes.h"
#include "tables/preferences/preferences.h"
#include "tests/support/captured_stream.h"
#include "tests/support/command_recorder.h"
#include "tests/tables/key/key_table_fixture.h"

namespace {

class KeyEvents : public CommandRecorderFixture {
 protected:
  void SetUp() override {
    CommandRecorderFixture::SetUp();
    loadDefaultPreferences();
  }

  // The preferences are shared by the whole program and the long-press test turns autorepeat off,
  // so they are loaded again here for the tests that follow.
  void TearDown() override {
    table.reset();
    loadDefaultPreferences();
    CommandRecorderFixture::TearDown();
  }

  // Has to run before key(), press() or release(), which read the table. The table is taken over
  // only if compiling gave no messages, so a mistake in a test's source shows up here and not as
  // an odd key event later.
  void compile(const std::string &source) {
    CompiledKeyTable compiled = compileKeyTableSource(scratch, source);
    ASSERT_EQ(compiled.messages, "");
    table = std::move(compiled.table);
    ASSERT_TRUE(table);
  }

  // A key by its name, with ".N" for one key of an any-key group.
  KeyValue key(const std::string &text) const {
    const size_t dot = text.find('.');
    // Without a dot the position is npos, and substr then returns the whole text.
    const std::string name = text.substr(0, dot);
    for (unsigned index = 0; index < table->keyNameCount; ++index) {
      const KeyNameEntry *entry = table->keyNames[index];
      if (strcasecmp(entry->name, name.c_str()) != 0) continue;
      if (dot == std::string::npos) return {entry->group, entry->number};
      // Names count keys from 1 and the table from 0: "RoutingKey.8" is number 7.
      return {entry->group, static_cast<uint8_t>(std::stoi(text.substr(dot + 1)) - 1)};
    }
    // An ASSERT cannot be used in a function that returns a value, so an unknown name is recorded
    // as a failure and a stand-by key is returned.
    ADD_FAILURE() << "no key " << text;
    return {0, 0};
  }

  // With KEY_CONTEXT_DEFAULT the table's own context applies, including one a CONTEXT command has
  // switched to. Another context, such as the menu, is named by the caller.
  KeyEventResult press(const std::string &name, unsigned char context = KEY_CONTEXT_DEFAULT) {
    const KeyValue value = key(name);
    return applyKeyEvent(table.get(), context, value.group, value.number, true);
  }

  KeyEventResult release(const std::string &name, unsigned char context = KEY_CONTEXT_DEFAULT) {
    const KeyValue value = key(name);
    return applyKeyEvent(table.get(), context, value.group, value.number, false);
  }

  // What the keys issued so far reach the handler as.
  std::vector<int> issued() {
    runQueuedCommands();
    return takeCommands();
  }

  ScratchDirectory scratch;
  OwnedKeyTable table;
};

using Commands = std::vector<int>;

// The "!" marks the key that acts at once: HOME goes out when B is pressed with A down. C+D has no
// such key, so completing it answers COMMAND but queues a NOOP, and BACK follows at the first
// release. That release still answers UNBOUND.
TEST_F(KeyEvents, ImmediateKeyIssuesAtPressAndModifierSetAtRelease) {
  compile("bind A+!B HOME\nbind C+D BACK\n");

  EXPECT_EQ(press("A"), KEY_EVENT_PARTIAL);
  EXPECT_EQ(press("B"), KEY_EVENT_COMMAND);
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_HOME}));
  release("B");
  release("A");
  EXPECT_EQ(issued(), Commands{});

  EXPECT_EQ(press("C"), KEY_EVENT_PARTIAL);
  EXPECT_EQ(press("D"), KEY_EVENT_COMMAND);
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_NOOP}));
  EXPECT_EQ(release("D"), KEY_EVENT_UNBOUND);
  EXPECT_EQ(issued(), Commands{CMD_BACK});
  release("C");
  EXPECT_EQ(issued(), Commands{});
  EXPECT_EQ(table->pressedKeyCount, 0u);
}

// The command after the colon is the long-press one. It is due at 500 ms: nothing has come at 499,
// and BACK is there at 501. HOME is then no longer issued at release.
TEST_F(KeyEvents, LongPressReplacesTheReleaseCommand) {
  compile("bind A+B HOME:BACK\nbind C LNUP\n");

  press("A");
  press("B");
  waitMilliseconds(499);
  EXPECT_EQ(takeCommands(), (Commands{CMD_NOOP, CMD_NOOP}));
  waitMilliseconds(2);
  EXPECT_EQ(takeCommands(), Commands{CMD_BACK});
  release("A");
  release("B");
  EXPECT_EQ(issued(), Commands{});

  // A repeatable command without a long-press command repeats itself:
  // first after the long-press time, then at the auto-repeat interval.
  press("C");
  // 850 ms cover repeats at 500, 600, 700 and 800 ms, hence four LNUP after the NOOP of the press.
  // The extra 50 ms keep the check away from the edge of an interval.
  waitMilliseconds(500 + 3 * 100 + 50);
  EXPECT_EQ(takeCommands(), (Commands{CMD_NOOP, CMD_LNUP, CMD_LNUP, CMD_LNUP, CMD_LNUP}));
  release("C");
  waitMilliseconds(1000);
  EXPECT_EQ(takeCommands(), Commands{});
  EXPECT_EQ(table->longPressAlarm, nullptr);

  // Without auto-repeat it is only held for the release.
  prefs.autorepeat = 0;
  press("C");
  waitMilliseconds(1000);
  release("C");
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_LNUP}));
}

TEST_F(KeyEvents, AnyKeyArguments) {
  compile(
      "bind RoutingKey ROUTE\n"
      "bind RoutingKey+RoutingKey CLIP_COPY\n"
      "bind A+RoutingKey CLIP_NEW+200\n"
      "bind B+RoutingKey SETLEFT:CLIP_ADD+200\n"
      "bind C SETLEFT\n"
      "bind D+RoutingKey CONTEXT+default\n");

  press("RoutingKey.8");
  release("RoutingKey.8");
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_ROUTE | 7}));

  press("RoutingKey.10");
  press("RoutingKey.5");
  release("RoutingKey.5");
  release("RoutingKey.10");
  // The lower key number goes into the low byte and the higher one into the bits from 24 up,
  // whatever the order of the presses: key 5 gives 4 and key 10 gives 9.
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_NOOP, CMD_CLIP_COPY | 4 | (9 << 24)}));

  // An argument that would carry into the next command drops the command.
  press("A");
  // Key 57 is number 56, and 200 + 56 = 256 no longer fits the argument byte. Key 56 gives 200 +
  // 55 = 255, the highest that does.
  press("RoutingKey.57");
  release("RoutingKey.57");
  press("RoutingKey.56");
  release("RoutingKey.56");
  release("A");
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_NOOP, CMD_NOOP, CMD_CLIP_NEW | 255}));

  // A dropped long-press command arms nothing.
  press("B");
  // Number 100 would make the long-press argument 300, so CLIP_ADD is dropped. SETLEFT has no
  // offset and still comes at release with 100.
  press("RoutingKey.101");
  EXPECT_EQ(table->longPressAlarm, nullptr);
  release("RoutingKey.101");
  release("B");
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_NOOP, CMD_SETLEFT | 100}));

  // No key left for the argument: a column command means the cursor.
  press("C");
  release("C");
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_SETLEFT | 0xFF}));

  // Routing key 255 and the last contexts: a target past the last context
  // is queued as it is, never wrapped round to the menu.
  press("D");
  // The key adds 254 to the default context, which is number 2: 256 is one past the last possible
  // number and would become 0 in a byte.
  press("RoutingKey.255");
  release("RoutingKey.255");
  release("D");
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_NOOP, CMD_CONTEXT | 254}));
  EXPECT_EQ(table->nextContext, KEY_CONTEXT_DEFAULT);
}

// A press queues a NOOP whether it is partial or unbound, while a release without a pending
// command queues nothing.
TEST_F(KeyEvents, PartialUnboundAndRepeatedPresses) {
  compile("bind A+B HOME\nbind C HOME\n");

  EXPECT_EQ(press("A"), KEY_EVENT_PARTIAL);
  EXPECT_EQ(release("A"), KEY_EVENT_UNBOUND);
  EXPECT_EQ(press("Z"), KEY_EVENT_UNBOUND);
  EXPECT_EQ(release("Z"), KEY_EVENT_UNBOUND);
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_NOOP}));

  // A second report of a key that is down issues nothing.
  EXPECT_EQ(press("C"), KEY_EVENT_COMMAND);
  EXPECT_EQ(press("C"), KEY_EVENT_COMMAND);
  EXPECT_EQ(table->pressedKeyCount, 1u);
  release("C");
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_HOME}));

  // Releases of keys that are not down.
  EXPECT_EQ(release("C"), KEY_EVENT_UNBOUND);
  EXPECT_EQ(release("Q"), KEY_EVENT_UNBOUND);
  EXPECT_EQ(issued(), Commands{});
}

// J completes ten modifiers, and K is allowed on top of them as the immediate key, so BACK goes
// out at once. L then arrives with eleven keys down and finds no binding.
TEST_F(KeyEvents, NoBindingWithMoreThanTenKeysDown) {
  compile(
      "bind A+B+C+D+E+F+G+H+I+J HOME\n"
      "bind A+B+C+D+E+F+G+H+I+J+!K BACK\n"
      "bind L HOME\n");

  for (const char *name : {"A", "B", "C", "D", "E", "F", "G", "H", "I"}) EXPECT_EQ(press(name), KEY_EVENT_PARTIAL);
  EXPECT_EQ(press("J"), KEY_EVENT_COMMAND);
  EXPECT_EQ(press("K"), KEY_EVENT_COMMAND);
  EXPECT_EQ(press("L"), KEY_EVENT_UNBOUND);
  // Parentheses make ten copies of CMD_NOOP; braces would make a list of two values.
  Commands expected(10, CMD_NOOP);
  expected.push_back(CMD_BACK);
  expected.push_back(CMD_NOOP);
  EXPECT_EQ(issued(), expected);
  releasePressedKeys(table.get());
  EXPECT_EQ(table->pressedKeyCount, 0u);
}

// A context without a title is temporary and one with a title is kept. The two kinds of switch
// raise different alerts, 9 and 10, and a NOOP stands in for the CONTEXT command itself.
TEST_F(KeyEvents, ContextsFallBackSwitchAndReturn) {
  compile(
      "bind A CONTEXT+once\n"
      "bind B CONTEXT+kept\n"
      "bind C HOME\n"
      "context once\n"
      "bind C BACK\n"
      "context kept Kept Bindings\n"
      "bind C RETURN\n"
      "bind D CONTEXT+default\n");

  // A temporary context serves the next combination only.
  press("A");
  release("A");
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_ALERT | 9, CMD_NOOP}));
  press("C");
  release("C");
  press("C");
  release("C");
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_BACK, CMD_NOOP, CMD_HOME}));

  // A context with a title stays; what it lacks comes from the default.
  press("B");
  release("B");
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_ALERT | 10, CMD_NOOP}));
  for (int round = 0; round < 2; ++round) {
    press("C");
    release("C");
    EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_RETURN}));
  }
  // A is bound in the default context only and is reached from "kept" by falling back. After the
  // one combination in "once" the table is back in "kept", which is why D works next.
  press("A");
  release("A");
  press("C");
  release("C");
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_ALERT | 9, CMD_NOOP, CMD_NOOP, CMD_BACK}));
  press("D");
  release("D");
  press("C");
  release("C");
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_ALERT | 10, CMD_NOOP, CMD_NOOP, CMD_HOME}));
}

TEST_F(KeyEvents, MappedKeysAndTheKeyboardSwitch) {
  compile(
      "context braille Braille\n"
      "map F dot1\nmap D dot2\nmap Space space\nmap ControlLeft control\n"
      "superimpose dot8\n"
      "bind Escape CONTEXT+default\n"
      "context default\n"
      "bind B CONTEXT+braille\n");

  // The table gets the address of the flag and reads it as keys arrive: setting it to 0 further
  // down takes effect without another call. The variable must therefore live as long as events are
  // applied.
  unsigned char keyboardEnabled = 1;
  setKeyTableKeyboardEnabledFlag(table.get(), &keyboardEnabled);
  press("B");
  release("B");
  issued();

  press("ControlLeft");
  press("F");
  press("D");
  release("D");
  release("F");
  release("ControlLeft");
  press("Space");
  release("Space");
  press("Space");
  press("F");
  release("F");
  release("Space");
  // 0x83 is dot 1, dot 2 and the superimposed dot 8, sent once at the first release. Space alone
  // gives PASSDOTS without any dots, not even dot 8. Space together with F is no typing and issues
  // nothing beyond the two NOOPs.
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_NOOP, CMD_NOOP, CMD_PASSDOTS | COMMAND_FLAG_CONTROL | 0x83, CMD_NOOP,
                                CMD_PASSDOTS, CMD_NOOP, CMD_NOOP}));

  keyboardEnabled = 0;
  press("F");
  release("F");
  EXPECT_EQ(issued(), (Commands{CMD_NOOP, CMD_ALERT | 4}));
}

TEST_F(KeyEvents, HotKeysAndReleasingEverything) {
  compile(
      "hotkey ScrollLock FREEZE+on NOOP\n"
      "bind A HOME\n"
      "bind B HOME\n"
      "context menu\n"
      "bind ArrowUp MENU_PREV_ITEM\n");

  // A hot key issues its command at once and never joins the pressed keys. The NOOP given for its
  // release is not passed on.
  EXPECT_EQ(press("ScrollLock"), KEY_EVENT_HOT_KEY);
  EXPECT_EQ(table->pressedKeyCount, 0u);
  EXPECT_EQ(release("ScrollLock"), KEY_EVENT_HOT_KEY);
  EXPECT_EQ(issued(), Commands{CMD_FREEZE | COMMAND_FLAG_TOGGLE_ON});

  // Keys pressed in the menu, where ScrollLock is no hot key, and
  // released in the default context, where it is.
  press("A", KEY_CONTEXT_MENU);
  press("ScrollLock", KEY_CONTEXT_MENU);
  press("ArrowUp", KEY_CONTEXT_MENU);
  EXPECT_EQ(table->pressedKeyCount, 3u);
  issued();
  // Dropping the held keys must not act like releasing them: neither the menu command of ArrowUp
  // nor anything of the hot key ScrollLock may be issued.
  releasePressedKeys(table.get());
  EXPECT_EQ(table->pressedKeyCount, 0u);
  EXPECT_EQ(issued(), Commands{});
}

TEST_F(KeyEvents, GroupCommandsOfSingleKeys) {
  compile(
      "bind F1 HELP\n"
      "bind F2+F3 LEARN\n"
      "bind !F4 INFO\n"
      "bind F5 LNUP\n"
      "bind F5 LNDN\n"
      "bind FunctionKey SWITCHVT\n"
      "bind A TIME\n");

  // Seven slots but a size of 6: the last 99 shows that nothing is written past the end.
  std::vector<int> commands(7, 99);
  keyGroupCommands(table.get(), key("F1").group, commands.data(), 6);
  // F2 and F3 occur only in a combination and give -1. F4 counts although it is immediate, and of
  // the two bindings of F5 the later one shows. F6 has only the any-key binding, which is not
  // used, and gives 0.
  EXPECT_EQ(commands, (std::vector<int>{CMD_HELP, -1, -1, CMD_INFO, CMD_LNDN, 0, 99}));
}

TEST_F(KeyEvents, LogLines) {
  compile("bind A HOME\nhotkey B NOOP NOOP\nbind C+D BACK\n");
  const unsigned char logging = 1;
  setKeyTableLogKeyEventsFlag(table.get(), &logging);
  setKeyTableLogLabel(table.get(), "kbd");

  CapturedStderr captured;
  press("A");
  release("A");
  press("B");
  press("RoutingKey.3");
  // Num counts from 0 while the name counts from 1, so RoutingKey.3 is Num:2. The hot key B is
  // logged without a command because its press command is NOOP.
  EXPECT_EQ(captured.take(),
            "kbd key press: A (Ctx:2 Grp:1 Num:0) -> NOOP (Cmd:000000)\n"
            "kbd key release: A (Ctx:2 Grp:1 Num:0) -> HOME (Cmd:00001D)\n"
            "kbd key press: B (Ctx:2 Grp:1 Num:1)\n"
            "kbd key press: RoutingKey.3 (Ctx:2 Grp:13 Num:2) -> NOOP (Cmd:000000)\n");
}

}  // namespace
