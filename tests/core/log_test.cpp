/*
 * Checks the logging functions by what comes out: each test catches standard error, or reads a log
 * file back, and compares the text. Prefix stack, category flags, open log file and address names
 * are state of the whole process, so a test must undo what it changes, partly through the small
 * scope classes below. Messages pass a severity threshold or a category flag first, then get their
 * prefix, then are cut to a fixed length. The address name test ends by running the exit actions,
 * which empty the name table.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "core/directory.h"
#include "core/program.h"
#include "core/timing.h"
#include "tests/support/captured_stream.h"
#include "tests/support/scratch.h"

namespace {

// Pushes prefixes for one test and pops exactly those again.
class LogPrefixes {
 public:
  // Adds up what the pushes report, not the number of texts, so a push that reports 0 is not
  // matched by a pop that would take an older prefix.
  explicit LogPrefixes(std::vector<const char *> texts) {
    for (const char *text : texts) count_ += pushLogPrefix(text);
  }
  ~LogPrefixes() {
    while (count_-- > 0) popLogPrefix();
  }

 private:
  int count_ = 0;
};

// Switches the categories off at both ends of a scope, so a test starts with none enabled and
// leaves none behind even when an ASSERT returns early.
class CategoriesOff {
 public:
  CategoriesOff() { disableAllLogCategories(); }
  ~CategoriesOff() { disableAllLogCategories(); }
};

// Severity numbers fall as urgency rises: LOG_NOTICE and LOG_ERR are printed, while LOG_INFO and
// LOG_DEBUG give no output. Just the newest prefix counts, and an empty or null one hides the
// prefix below it and drops the colon too, so "tool" followed by "" gives plain "text".
TEST(LogLines, GoToStandardErrorBelowTheThresholdWithTheTopPrefix) {
  struct Case {
    std::vector<const char *> prefixes;
    int level;
    const char *expected;
  } cases[] = {
      {{"tool"}, LOG_NOTICE, "tool: text\n"},
      {{"tool"}, LOG_ERR, "tool: text\n"},
      {{"tool"}, LOG_INFO, ""},
      {{"tool"}, LOG_DEBUG, ""},
      {{}, LOG_WARNING, "text\n"},
      {{"tool", "inner"}, LOG_NOTICE, "inner: text\n"},
      {{"tool", ""}, LOG_NOTICE, "text\n"},
      {{"tool", nullptr}, LOG_NOTICE, "text\n"},
  };
  for (const Case &c : cases) {
    CapturedStderr captured;
    {
      // The inner block pops the prefixes before the comparison, so the next case starts from an
      // empty stack.
      LogPrefixes prefixes(c.prefixes);
      logPrintf(c.level, "%s", "text");
    }
    EXPECT_EQ(captured.text(), c.expected) << "level " << c.level << ", " << c.prefixes.size() << " prefixes";
  }
}

TEST(LogLines, PrefixStackPopsNewestFirstAndReportsAnEmptyStack) {
  CapturedStderr captured;
  ASSERT_EQ(pushLogPrefix("outer"), 1);
  ASSERT_EQ(pushLogPrefix("inner"), 1);
  logPrintf(LOG_NOTICE, "one");
  EXPECT_EQ(popLogPrefix(), 1);
  logPrintf(LOG_NOTICE, "two");
  EXPECT_EQ(popLogPrefix(), 1);
  // A third pop finds the stack empty and must report 0, and the message after it carries no
  // prefix.
  EXPECT_EQ(popLogPrefix(), 0);
  logPrintf(LOG_NOTICE, "three");
  EXPECT_EQ(captured.text(), "inner: one\nouter: two\nthree\n");
}

TEST(LogLines, AreCutAt4095CharactersEvenWithACategoryPrefix) {
  CategoriesOff categories;
  CapturedStderr captured;
  std::string longText(5000, 'x');

  logPrintf(LOG_NOTICE, "%s", longText.c_str());
  EXPECT_EQ(captured.take(), std::string(4095, 'x') + "\n");

  ASSERT_TRUE(setLogCategory("usb"));
  // The limit covers the prefix but not the newline: "USB: " takes 5 characters, which leaves 4090
  // of the 4095 for the text.
  logPrintf(LOG_CATEGORY(USB_IO), "%s", longText.c_str());
  EXPECT_EQ(captured.take(), "USB: " + std::string(4090, 'x') + "\n");
}

TEST(LogLines, MessageArgumentListIsFormattedLikePrintf) {
  CapturedStderr captured;
  // logMessage takes a va_list, which only a variadic function can build, hence this forwarding
  // lambda.
  auto forward = [](int level, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logMessage(level, format, arguments);
    va_end(arguments);
  };
  forward(LOG_NOTICE, "%s=%03d", "value", 7);
  EXPECT_EQ(captured.text(), "value=007\n");
}

TEST(LogLines, ErrnoIsKeptAcrossEveryKindOfCall) {
  ScratchDirectory scratch;
  CapturedStderr captured;
  openLogFile(scratch.file("kept.log").c_str());
  int value = 0;
  ASSERT_TRUE(setLogCategory("async"));

  // EDOM is a marker, set after the file and category setup so that nothing but the logging calls
  // can disturb it. With the file open, a message can take both output paths, and the list
  // includes one message below the threshold.
  errno = EDOM;
  logPrintf(LOG_NOTICE, "shown");
  logPrintf(LOG_DEBUG, "hidden");
  logPrintf(LOG_CATEGORY(ASYNC_EVENTS), "category");
  logHexBytes(LOG_NOTICE, "bytes", "ab", 2);
  logNamedAddress(LOG_NOTICE, &value, "address");
  logErrnoFailure("read");
  logSystemError(EIO, "write");
  logOutOfMemory();
  logFeatureUnavailable("x");
  EXPECT_EQ(errno, EDOM);

  // The log file and the flags would otherwise stay in force for the tests that follow.
  closeLogFile();
  disableAllLogCategories();
  EXPECT_NE(captured.text(), "");
}

TEST(FailureReports, HaveTheirFixedShapes) {
  // The wording comes from strerror, so the table does not depend on the C library's texts. The
  // numbers in the expected lines, such as 5 for EIO and 38 for ENOSYS, are Linux values.
  auto text = [](int code) { return std::string(strerror(code)); };
  struct Case {
    void (*report)();
    int errnoBefore;
    std::string expected;
    // Reports leave errno as they found it, except logOperationUnavailable, which hands ENOSYS on
    // to its caller.
    int errnoAfter;
  } cases[] = {
      {[] { logErrnoFailure("read"); }, EIO, "read error 5: " + text(EIO) + ".\n", EIO},
      {[] { logSystemError(ENOENT, "open"); }, 0, "open error 2: " + text(ENOENT) + ".\n", 0},
      {[] { logOutOfMemory(); }, ENOMEM, "malloc error 12: " + text(ENOMEM) + ".\n", ENOMEM},
      {[] { logOperationUnavailable("tcdrain"); }, 0, "tcdrain error 38: " + text(ENOSYS) + ".\n", ENOSYS},
      {[] { logFeatureUnavailable("beeper"); }, 0, "feature not supported: beeper\n", 0},
      {[] { logLikelyCause("no device"); }, 0, "possible cause: no device\n", 0},
      {[] { logCurrentBacktrace(); }, 0, "", 0},
  };
  for (const Case &c : cases) {
    CapturedStderr captured;
    // Set after the capture has started and checked before its text is fetched, so that neither
    // step can change the errno being tested.
    errno = c.errnoBefore;
    c.report();
    EXPECT_EQ(errno, c.errnoAfter);
    EXPECT_EQ(captured.text(), c.expected);
  }
}

TEST(LogCategories, OnlyEnabledCategoriesAreLoggedWithTheirPrefix) {
  CategoriesOff categories;
  LogPrefixes prefixes({"tool"});
  CapturedStderr captured;

  logPrintf(LOG_CATEGORY(SERIAL_IO), "sent");
  EXPECT_EQ(captured.take(), "");

  EXPECT_TRUE(setLogCategory("serial"));
  logPrintf(LOG_CATEGORY(SERIAL_IO), "sent");
  logPrintf(LOG_CATEGORY(USB_IO), "other");
  EXPECT_EQ(captured.take(), "tool: serial: sent\n");

  // A leading minus disables a category, and case is ignored in names, in "-SERIAL" as in "All".
  EXPECT_TRUE(setLogCategory("-SERIAL"));
  logPrintf(LOG_CATEGORY(SERIAL_IO), "sent");
  EXPECT_EQ(captured.take(), "");

  EXPECT_TRUE(setLogCategory("All"));
  logPrintf(LOG_CATEGORY(BLUETOOTH_IO), "found");
  logPrintf(LOG_CATEGORY(BRAILLE_DRIVER), "opened");
  EXPECT_EQ(captured.take(), "tool: Bluetooth: found\ntool: braille driver: opened\n");

  EXPECT_TRUE(setLogCategory("-all"));
  for (unsigned number = 0; number < LOG_CATEGORY_COUNT; number += 1) EXPECT_EQ(logCategoryFlags[number], 0);

  // A name must match in full, so "serials" does not select "serial". A refused name reports false
  // and leaves the flags as they were.
  EXPECT_FALSE(setLogCategory("serials"));
  EXPECT_FALSE(setLogCategory("-nothing"));
  EXPECT_FALSE(setLogCategory(""));
  for (unsigned number = 0; number < LOG_CATEGORY_COUNT; number += 1) EXPECT_EQ(logCategoryFlags[number], 0);

  // A number beyond the table names no category and logs nothing.
  logPrintf(LOG_CATEGORY_FLAG | 0x7F, "nowhere");
  EXPECT_EQ(captured.take(), "");
}

TEST(LogCategories, RowsAreReachableByNumber) {
  EXPECT_STREQ(getLogCategoryName(LOG_CATEGORY_INPUT_GENERIC), "ingio");
  EXPECT_STREQ(getLogCategoryTitle(LOG_CATEGORY_USB_IO), "USB I/O");
  EXPECT_STREQ(getLogCategoryRow(LOG_CATEGORY_SCREEN_DRIVER)->prefix, "screen driver");
  // The count is the first number past the table and gives a null row, while the name and title
  // lookups answer unknown numbers with an empty string that can be printed as it is.
  EXPECT_EQ(getLogCategoryRow(LOG_CATEGORY_COUNT), nullptr);
  EXPECT_STREQ(getLogCategoryName(17), "");
  EXPECT_STREQ(getLogCategoryTitle(1000), "");
}

TEST(LogLines, InnerMessagesOfAFormatterAreDropped) {
  CapturedStderr captured;
  logFormatted(
      LOG_NOTICE,
      [](char *buffer, int size, const void *) {
        // Logged while the outer message is still being formatted. As LOG_ERR it would pass the
        // threshold, so its absence shows that nested messages are dropped, and "after" shows that
        // logging resumes.
        logPrintf(LOG_ERR, "inner");
        return snprintf(buffer, static_cast<size_t>(size), "outer");
      },
      nullptr);
  logPrintf(LOG_NOTICE, "after");
  EXPECT_EQ(captured.text(), "outer\nafter\n");
}

TEST(HexDumps, ShowUpperCaseBytesBehindAnOptionalLabel) {
  const unsigned char bytes[] = {0x1B, 0x02, 0xFF, 0x00};
  CapturedStderr captured;

  logHexBytes(LOG_NOTICE, "sent", bytes, 2);
  // The label is a printf format whose arguments follow the byte count: 3 and "x" make "packet
  // 3/x", and the two bytes from offset 2 are FF 00.
  logHexBytes(LOG_NOTICE, "packet %d/%s", bytes + 2, 2, 3, "x");
  logHexBytes(LOG_NOTICE, nullptr, bytes, 4);
  logHexBytes(LOG_NOTICE, "empty", bytes, 0);
  logHexBytes(LOG_DEBUG, "hidden", bytes, 4);
  EXPECT_EQ(captured.take(), "sent: 1B 02\npacket 3/x: FF 00\n1B 02 FF 00\nempty: \n");

  // In full, 2000 bytes would need 5999 characters. The cut at 4095 falls after exactly 1365
  // groups of "AB ", so the line ends in a space and is 4096 long with its newline.
  std::vector<unsigned char> many(2000, 0xAB);
  logHexBytes(LOG_NOTICE, nullptr, many.data(), many.size());
  std::string line = captured.take();
  ASSERT_EQ(line.size(), 4096u);
  EXPECT_EQ(line.substr(0, 6), "AB AB ");
  EXPECT_EQ(line.substr(4092), "AB \n");
}

TEST(AddressNames, AreFoundExactlyAndReplacedAndRemoved) {
  static int variables[4];
  // Registered out of order: lookups must still find each one.
  ASSERT_EQ(setAddressName(&variables[2], "two"), 1);
  ASSERT_EQ(setAddressName(&variables[0], "zero %d", 0), 1);
  ASSERT_EQ(setAddressName(&variables[3], "three"), 1);
  ASSERT_EQ(setAddressName(&variables[1], "one"), 1);

  // Starts at a value no exact match would give, so the 0 below proves that the lookup wrote it.
  unsigned offset = 99;
  EXPECT_STREQ(lookupAddressName(&variables[0], &offset), "zero 0");
  EXPECT_EQ(offset, 0u);
  EXPECT_STREQ(lookupAddressName(&variables[1], &offset), "one");
  EXPECT_STREQ(lookupAddressName(&variables[2], &offset), "two");
  EXPECT_STREQ(lookupAddressName(&variables[3], nullptr), "three");

  ASSERT_EQ(setAddressName(&variables[2], "renamed"), 1);
  EXPECT_STREQ(lookupAddressName(&variables[2], &offset), "renamed");

  CapturedStderr captured;
  logNamedAddress(LOG_NOTICE, &variables[2], "alarm %s", "added");
  unsetAddressName(&variables[2]);
  // Removing a name that is already gone must leave the neighbouring entries alone.
  unsetAddressName(&variables[2]);
  EXPECT_STREQ(lookupAddressName(&variables[1], &offset), "one");
  EXPECT_STREQ(lookupAddressName(&variables[3], &offset), "three");

  // An address near nothing the program knows is shown as itself.
  void *unknown = reinterpret_cast<void *>(0x10);
  EXPECT_EQ(lookupAddressName(unknown, &offset), nullptr);
  logNamedAddress(LOG_NOTICE, unknown, "task");
  char shown[32];
  // The C library decides how %p looks, so the expected text is made with the same format.
  snprintf(shown, sizeof(shown), "%p", unknown);
  EXPECT_EQ(captured.text(), std::string("alarm added: renamed\ntask: ") + shown + "\n");

  // The table goes with the exit actions.
  runExitActions();
  EXPECT_EQ(lookupAddressName(&variables[1], &offset), nullptr);
}

TEST(LogFile, RecordsAreTimeStampedAndFollowTheFileThreshold) {
  ScratchDirectory scratch;
  std::string path = scratch.write("old.log", "old content\n");
  CategoriesOff categories;
  ASSERT_TRUE(setLogCategory("brlkeys"));

  TimeStamp before;
  // Read before the file is opened and again after it is closed, so the record's time must lie
  // between the two readings.
  readClock(&before);
  {
    CapturedStderr quiet;
    LogPrefixes prefixes({"tool"});
    openLogFile(path.c_str());
    logPrintf(LOG_NOTICE, "hello %d", 1);
    logPrintf(LOG_INFO, "not in the file");
    // Category messages reach the file by their flag, although the LOG_INFO line above is held
    // back by the threshold.
    logPrintf(LOG_CATEGORY(BRAILLE_KEYS), "pressed");
    closeLogFile();
    logPrintf(LOG_ERR, "after closing");
  }
  TimeStamp after;
  readClock(&after);

  std::string content = readWholeFile(path);
  std::regex record(R"(([0-9]{4}-[0-9]{2}-[0-9]{2}@[0-9]{2}:[0-9]{2}:[0-9]{2})\.[0-9]{3} )");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(content, match, record)) << content;
  EXPECT_EQ(match.position(0), 0);

  char earliest[32], latest[32];
  formatSeconds(earliest, sizeof(earliest), "%Y-%m-%d@%H:%M:%S", before.seconds);
  formatSeconds(latest, sizeof(latest), "%Y-%m-%d@%H:%M:%S", after.seconds);
  // Comparing strings is enough here: the fields have fixed widths and run from year to second, so
  // text order is time order.
  EXPECT_GE(match[1].str(), earliest);
  EXPECT_LE(match[1].str(), latest);

  // The file has no prefix of the stack, old content is gone.
  std::regex whole(
      R"(^[0-9-]{10}@[0-9:]{8}\.[0-9]{3} hello 1\n[0-9-]{10}@[0-9:]{8}\.[0-9]{3} braille key: pressed\n$)");
  EXPECT_TRUE(std::regex_match(content, whole)) << content;
}

TEST(LogFile, SystemLogOutputGoesToTheWritableDirectory) {
  ScratchDirectory scratch;
  // Must come before the log is opened, since the file is created in this directory.
  setWritableDirectory(scratch.path().c_str());
  {
    CapturedStderr quiet;
    openSystemLogOutput();
    logPrintf(LOG_WARNING, "to the system log");
    closeSystemLogOutput();
  }
  setWritableDirectory("");
  std::string content = readWholeFile(scratch.file("vornix.log"));
  EXPECT_NE(content.find(" to the system log\n"), std::string::npos) << content;
}

}  // namespace
