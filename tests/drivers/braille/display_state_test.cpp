/*
 * Exercises the state a braille display record carries between driver calls and the helpers that
 * maintain it. The fixture initializes a fresh display for each test, so a write delay or offline
 * flag left by one test does not reach the next. The cases then change fields directly or call a
 * helper and compare the result. The store helpers work on local arrays instead of the display,
 * and they report both whether something changed and which part.
 */
#include <gtest/gtest.h>

#include <vector>

#include "drivers/braille/driver_base.h"
#include "tables/reports/report_listeners.h"
#include "tests/support/wait_fixture.h"

namespace {

class DisplayState : public WaitFixture {
 protected:
  void SetUp() override {
    WaitFixture::SetUp();
    initializeBrailleDisplay(&display, 1000, 3);
  }
  BrailleDisplay display;
};

TEST_F(DisplayState, TheCallersStartingValues) {
  EXPECT_EQ(display.textHeight, 1u);
  EXPECT_EQ(display.cursor, -1);
  EXPECT_EQ(display.acknowledgementTimeout, 1000);
  EXPECT_EQ(display.missingAcknowledgementLimit, 3);
  EXPECT_EQ(display.endpoint, nullptr);
  EXPECT_EQ(display.textWidth, 0u);
}

TEST_F(DisplayState, WaitingForOutputLastsAtLeastOneMillisecond) {
  struct Case {
    unsigned writeDelay;
    int minimum;
    int64_t waited;
  };
  // The wait is the larger of the minimum and the write delay plus one millisecond. A delay of 30
  // against a minimum of 100 gives 100, while 200 against 100 gives 201. The delay is used up by
  // the wait, so it must read zero afterwards.
  const Case cases[] = {{0, 0, 1}, {30, 100, 100}, {30, 0, 31}, {200, 100, 201}};
  for (const Case &entry : cases) {
    display.writeDelay = entry.writeDelay;
    const int64_t start = elapsedMilliseconds();
    waitForDisplayOutput(&display, entry.minimum);
    EXPECT_EQ(elapsedMilliseconds() - start, entry.waited) << entry.writeDelay << " " << entry.minimum;
    EXPECT_EQ(display.writeDelay, 0u);
  }
}

std::vector<unsigned> reports;
void recordReport(const ReportNotice *notice) { reports.push_back(notice->reportIdentifier); }

TEST_F(DisplayState, EachTransitionIsReportedOnce) {
  // The listener is a plain function and can only record into a namespace-level vector, which
  // outlives the test and so is emptied first.
  reports.clear();
  ASSERT_TRUE(registerReportListener(REPORT_BRAILLE_ONLINE, recordReport, nullptr));
  ASSERT_TRUE(registerReportListener(REPORT_BRAILLE_OFFLINE, recordReport, nullptr));

  // A newly initialized display already counts as online, so this call is no transition and
  // reports nothing.
  markDisplayOnline(&display);
  EXPECT_TRUE(reports.empty());
  markDisplayOffline(&display);
  markDisplayOffline(&display);
  EXPECT_TRUE(display.offline);
  // Output delay gathered while offline must not hold up the display once it is back, so going
  // online resets it to zero.
  display.writeDelay = 50;
  markDisplayOnline(&display);
  markDisplayOnline(&display);
  EXPECT_FALSE(display.offline);
  EXPECT_EQ(display.writeDelay, 0u);
  EXPECT_EQ(reports, (std::vector<unsigned>{REPORT_BRAILLE_OFFLINE, REPORT_BRAILLE_ONLINE}));
}

TEST_F(DisplayState, CellsAreStoredOnlyWhenChanged) {
  unsigned char stored[] = {1, 9, 9, 4};
  const unsigned char cells[] = {1, 2, 3, 4};
  // 77 lies outside the four cells, so the second call below can show that an unchanged store
  // leaves both range variables untouched.
  unsigned from = 77, to = 77;
  EXPECT_TRUE(storeCellsIfChanged(stored, cells, 4, &from, &to, nullptr));
  // The range is half open: indexes 1 and 2 differ, so it runs from 1 up to but not including 3.
  EXPECT_EQ(from, 1u);
  EXPECT_EQ(to, 3u);
  EXPECT_EQ(std::vector<unsigned char>(stored, stored + 4), (std::vector<unsigned char>{1, 2, 3, 4}));

  from = to = 77;
  EXPECT_FALSE(storeCellsIfChanged(stored, cells, 4, &from, &to, nullptr));
  EXPECT_EQ(from, 77u);
  EXPECT_EQ(to, 77u);

  // The force flag makes equal cells count as changed over the whole range 0 to 4. It is cleared
  // by that call, so the next one finds nothing to do.
  unsigned char force = 1;
  EXPECT_TRUE(storeCellsIfChanged(stored, cells, 4, &from, &to, &force));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 4u);
  EXPECT_EQ(force, 0);
  EXPECT_FALSE(storeCellsIfChanged(stored, cells, 4, &from, &to, &force));
}

TEST_F(DisplayState, WithoutTheRangeEverythingFromTheStartIsCopied) {
  unsigned char stored[] = {1, 1, 1};
  const unsigned char cells[] = {1, 1, 2};
  unsigned to = 0;
  // Either end of the range may be null, and the other is still reported.
  EXPECT_TRUE(storeCellsIfChanged(stored, cells, 3, nullptr, &to, nullptr));
  EXPECT_EQ(to, 3u);
  unsigned from = 9;
  const unsigned char more[] = {5, 1, 2};
  EXPECT_TRUE(storeCellsIfChanged(stored, more, 3, &from, nullptr, nullptr));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(stored[0], 5);
}

TEST_F(DisplayState, TextAndCursorChanges) {
  Character stored[] = {L'a', L'b', L'c'};
  const Character text[] = {L'a', L'\u2801', L'c'};
  unsigned from = 0, to = 0;
  EXPECT_TRUE(storeTextIfChanged(stored, text, 3, &from, &to, nullptr));
  EXPECT_EQ(from, 1u);
  EXPECT_EQ(to, 2u);
  EXPECT_EQ(stored[1], L'\u2801');
  EXPECT_FALSE(storeTextIfChanged(stored, text, 3, &from, &to, nullptr));

  int cursor = -1;
  EXPECT_TRUE(storeCursorIfChanged(&cursor, 5, nullptr));
  EXPECT_EQ(cursor, 5);
  EXPECT_FALSE(storeCursorIfChanged(&cursor, 5, nullptr));
  unsigned char force = 1;
  EXPECT_TRUE(storeCursorIfChanged(&cursor, 5, &force));
  EXPECT_EQ(force, 0);
}

TEST_F(DisplayState, StatusCellRenderers) {
  EXPECT_EQ(renderTwoDigitCell(42), 0x76);
  // Only the last two digits count, so 142 renders like 42.
  EXPECT_EQ(renderTwoDigitCell(142), 0x76);
  EXPECT_EQ(lowerDigitDots(0xFF), 0xE4);
  EXPECT_EQ(lowerDigitDots(0x01), 0x04);
  // Braille digits: units 7 (0x1B), tens 1 (0x01, lowered 0x04).
  EXPECT_EQ(renderTwoBrailleDigitCell(17), 0x1B | 0x04);
  // The turned cell of 42: tens 4 turned (0x1A) above, units 2 turned (0x09) lowered.
  EXPECT_EQ(renderRotatedTwoDigitCell(42), 0x1A | lowerDigitDots(0x09));
  EXPECT_EQ(renderDigitFlagCell(3, 0), lowerDigitDots(0x03));
  // The flag fills the four upper dots (0x1B) above the lowered digit.
  EXPECT_EQ(renderDigitFlagCell(3, 1), lowerDigitDots(0x03) | 0x1B);
  EXPECT_EQ(renderBrailleDigitFlagCell(0, 1), lowerDigitDots(0x1A) | 0x1B);
  // On the rotated cell the parts trade places: the digit stays in the upper dots and the flag
  // goes to the lower ones.
  EXPECT_EQ(renderRotatedDigitFlagCell(1, 1), 0x08 | lowerDigitDots(0x1B));
  EXPECT_EQ(renderRotatedDigitFlagCell(1, 0), 0x08);
}

}  // namespace
