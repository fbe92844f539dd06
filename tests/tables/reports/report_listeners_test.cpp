/*
 * Checks registering, notifying and removing report listeners. Two callbacks append what they are
 * given to the shared list calls, marked 1 or 2, and the tests inspect that list after
 * notifyReportListeners. It is emptied before each test, and again wherever a test counts the
 * calls of a further notice.
 */
#include "tables/reports/report_listeners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/program.h"
#include "tests/support/captured_stream.h"

namespace {

struct Call {
  unsigned report;
  const void *reportData;
  void *listenerData;
  int listener;
};
std::vector<Call> calls;

void firstListener(const ReportNotice *notice) {
  calls.push_back({notice->reportIdentifier, notice->reportData, notice->listenerData, 1});
}
void secondListener(const ReportNotice *notice) {
  calls.push_back({notice->reportIdentifier, notice->reportData, notice->listenerData, 2});
}

class ReportListeners : public testing::Test {
 protected:
  void SetUp() override { calls.clear(); }
  // Listeners must not outlive their test: report 7 with firstListener is registered in two tests,
  // and a leftover would make the second registration be refused.
  void TearDown() override { runExitActions(); }
};

TEST_F(ReportListeners, EveryListenerOfTheReportIsCalledInOrder) {
  int first = 1, second = 2, other = 3, data = 4;
  ReportListener *one = registerReportListener(REPORT_BRAILLE_ONLINE, firstListener, &first);
  ReportListener *two = registerReportListener(REPORT_BRAILLE_ONLINE, secondListener, &second);
  // The same callback is accepted again because the report differs; only the pair of report and
  // callback must be unique.
  ReportListener *three = registerReportListener(7, firstListener, &other);
  ASSERT_TRUE(one && two && three);

  notifyReportListeners(REPORT_BRAILLE_ONLINE, &data);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].listener, 1);
  EXPECT_EQ(calls[0].listenerData, &first);
  EXPECT_EQ(calls[0].reportData, &data);
  EXPECT_EQ(calls[1].listener, 2);
  EXPECT_EQ(calls[1].report, REPORT_BRAILLE_ONLINE);

  calls.clear();
  unregisterReportListener(one);
  notifyReportListeners(REPORT_BRAILLE_ONLINE, nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].listener, 2);

  calls.clear();
  notifyReportListeners(7, nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].listenerData, &other);
}

TEST_F(ReportListeners, TheSameCallbackTwiceIsRefused) {
  ASSERT_TRUE(registerReportListener(REPORT_BRAILLE_OFFLINE, firstListener, nullptr));
  CapturedStderr captured;
  EXPECT_EQ(registerReportListener(REPORT_BRAILLE_OFFLINE, firstListener, nullptr), nullptr);
  EXPECT_NE(captured.take().find("report listener already registered: 1"), std::string::npos);
  // The refused attempt must not have added a second entry, so a single call arrives.
  notifyReportListeners(REPORT_BRAILLE_OFFLINE, nullptr);
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ReportListeners, AReportNobodyListensToDoesNothing) {
  notifyReportListeners(42, nullptr);
  // Only 5 has a listener, with 4 and 6 right beside it, so a lookup that settles for the nearest
  // entry would show up.
  ASSERT_TRUE(registerReportListener(5, firstListener, nullptr));
  notifyReportListeners(4, nullptr);
  notifyReportListeners(6, nullptr);
  EXPECT_TRUE(calls.empty());
}

TEST_F(ReportListeners, ManyReportsKeepTheirOwnListeners) {
  // Registered out of order, so that the sorted entries grow and move.
  const unsigned reports[] = {9, 3, 12, 1, 7, 0, 5};
  for (unsigned report : reports) ASSERT_TRUE(registerReportListener(report, firstListener, nullptr));
  // All seven are registered before the first notice, so an entry lost or mixed up while moving
  // shows as a wrong count or report.
  for (unsigned report : reports) {
    calls.clear();
    notifyReportListeners(report, nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].report, report);
  }
}

}  // namespace
