/*
 * Checks how the change from one keyboard report to the next becomes a series of PASSXT commands,
 * one for each scan code byte. The change helper compares a new report with stored, runs the queue
 * and hands back the low bytes of the recorded commands. As stored is carried from call to call
 * within a test, a report yields only what differs from the one before. Other tests call
 * enqueueHidUsage directly or read rows of hidUsageTable.
 */
#include "tables/reports/keyboard_report.h"

#include <gtest/gtest.h>

#include <vector>

#include "tables/commands/command_codes.h"
#include "tables/commands/host_services.h"
#include "tests/support/command_recorder.h"

// This test program hosts the command queue.
int currentScreenContext() { return KEY_CONTEXT_DEFAULT; }

namespace {

using Commands = std::vector<int>;

class HidKeyboardReports : public CommandRecorderFixture {
 protected:
  // What the new report queues, as PASSXT arguments.
  Commands change(KeyboardReport report) {
    enqueueKeyboardReportChanges(&stored, &report);
    runQueuedCommands();
    Commands bytes;
    for (int command : takeCommands()) {
      EXPECT_EQ(command & ~0xFF, CMD_PASSXT);
      bytes.push_back(command & 0xFF);
    }
    return bytes;
  }

  KeyboardReport stored = {};
};

TEST_F(HidKeyboardReports, ModifiersComeFirstAndReleasesHaveTheHighBit) {
  // Modifier 0x02 gives 0x2A and key 0x04 gives 0x1E; released, each has 0x80 added: 0xAA and
  // 0x9E.
  EXPECT_EQ(change({0x02, 0, {0x04}}), (Commands{0x2A, 0x1E}));
  EXPECT_EQ(stored.modifiers, 0x02);
  EXPECT_EQ(stored.keys[0], 0x04);
  EXPECT_EQ(change({}), (Commands{0xAA, 0x9E}));
}

TEST_F(HidKeyboardReports, AKeyStillDownIsNotSentAgain) {
  change({0, 0, {0x04}});
  EXPECT_EQ(change({0, 0, {0x04, 0x05}}), (Commands{0x30}));
  EXPECT_EQ(change({0, 0, {0x05}}), (Commands{0x9E}));
}

TEST_F(HidKeyboardReports, EscapedKeys) {
  struct Case {
    unsigned char usage;
    Commands press;
    Commands release;
  };
  // The prefix byte is the same on release and only the last byte gets the high bit: behind 0xE0,
  // 0x48 becomes 0xC8.
  const Case cases[] = {
      {0x52, {0xE0, 0x48}, {0xE0, 0xC8}},  // up arrow
      {0x48, {0xE1, 0x1D}, {0xE1, 0x9D}},  // pause
      {0x46, {0xE0, 0x37}, {0xE0, 0xB7}},  // print screen
  };
  for (const Case &entry : cases) {
    EXPECT_EQ(change({0, 0, {entry.usage}}), entry.press) << int(entry.usage);
    EXPECT_EQ(change({}), entry.release) << int(entry.usage);
  }
  EXPECT_EQ(change({0x08, 0, {}}), (Commands{0xE0, 0x5B}));  // left GUI
  EXPECT_EQ(change({}), (Commands{0xE0, 0xDB}));
}

TEST_F(HidKeyboardReports, ACodeWithTheHighBitIsNeverReleased) {
  // 0xF2 already has 0x80 set, so a release would be the same byte as the press, and none is sent.
  EXPECT_EQ(change({0, 0, {0x90}}), (Commands{0xF2}));
  EXPECT_EQ(change({}), Commands{});
}

TEST_F(HidKeyboardReports, UsagesWithoutACodeAndBeyondTheTableAreIgnored) {
  // A usage with no code still counts as handled: the result is 1 and nothing is queued.
  EXPECT_EQ(enqueueHidUsage(0x00, 1), 1);
  EXPECT_EQ(enqueueHidUsage(0x74, 1), 1);
  EXPECT_EQ(enqueueHidUsage(0xE8, 1), 1);
  EXPECT_EQ(enqueueHidUsage(0xFF, 0), 1);
  runQueuedCommands();
  EXPECT_EQ(takeCommands(), Commands{});
  // The keys after the first 0 are not keys.
  EXPECT_EQ(change({0, 0, {0x04, 0, 0x05}}), (Commands{0x1E}));
}

TEST_F(HidKeyboardReports, TellingRowsOfTheUsageTable) {
  EXPECT_EQ(hidUsageTable[0x04].set1, 0x1E);
  // The high byte is the escape and goes first: 0xE037 is sent as 0xE0, 0x37.
  EXPECT_EQ(hidUsageTable[0x46].set1, 0xE037);
  EXPECT_EQ(hidUsageTable[0x48].set1, 0xE11D);
  EXPECT_EQ(hidUsageTable[0x52].set1, 0xE048);
  EXPECT_EQ(hidUsageTable[0xE0].set1, 0x1D);
  EXPECT_EQ(hidUsageTable[0xE3].set1, 0xE05B);
}

TEST_F(HidKeyboardReports, ClearingZeroesTheWholeReport) {
  KeyboardReport report = {0xFF, 0xFF, {1, 2, 3, 4, 5, 6}};
  clearKeyboardReport(&report);
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&report);
  for (size_t index = 0; index < sizeof(report); index += 1) EXPECT_EQ(bytes[index], 0);
}

}  // namespace
