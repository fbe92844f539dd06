/*
 * Drives the mount point code with a fake mounts table, and then with the system's own. A search
 * opens the table, walks its rows until the test function accepts one and closes it again.
 * Recording a mount opens the table for update, and a busy table leads to later attempts that run
 * on the fixture's manual clock. The fake keeps its script and its records in file-level
 * variables, as its operations are plain functions without captures, so the fixture resets them
 * before each test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/loop/wait.h"
#include "core/owned.h"
#include "io/generic/mounts.h"
#include "tests/support/captured_stream.h"
#include "tests/support/wait_fixture.h"

namespace {

// The fake's table handle: a cursor into its rows.
struct FakeTable {
  size_t next;
};

// Undoes the cast made in openMountsTable; the handle is opaque to the code under test.
FakeTable *cursorOf(MountsTable *table) { return reinterpret_cast<FakeTable *>(table); }

// A table of the test's own: fixed rows, and a number of update opens that
// find it busy before one succeeds.
struct FakeMounts {
  std::vector<MountsEntry> rows;
  // Affects opens for reading; busyOpens governs those for update.
  bool unopenable = false;
  int busyOpens = 0;
  int busyError = EROFS;
  std::vector<std::vector<std::string>> added;
  // Holds the time of each attempt made while a clock is set, failed ones included, whereas opens
  // counts successes.
  std::vector<int64_t> updateOpenTimes;
  int opens = 0;
  int closes = 0;
  bool mountFails = false;
  std::vector<std::string> mounted;
};

FakeMounts fake;
// Set while a test of the fixture runs; null otherwise, and then no times are recorded.
ManualClock *fakeClock = nullptr;

// A single cursor, so two tables cannot be read at the same time.
FakeTable fakeTable;

const MountsOperations fakeMountsOperations = {
    .name = "fake",
    .openMountsTable = [](int update) -> MountsTable * {
      if (update) {
        if (fakeClock) fake.updateOpenTimes.push_back(fakeClock->elapsedMilliseconds());
        if (fake.busyOpens > 0) {
          fake.busyOpens -= 1;
          errno = fake.busyError;
          return nullptr;
        }
      } else if (fake.unopenable) {
        errno = EACCES;
        return nullptr;
      }
      fake.opens += 1;
      // Rewinds the shared cursor, or a second search would begin where the first one stopped.
      fakeTable.next = 0;
      return reinterpret_cast<MountsTable *>(&fakeTable);
    },
    .closeMountsTable = [](MountsTable *) { fake.closes += 1; },
    .readMountsTable = [](MountsTable *table) -> const MountsEntry * {
      FakeTable *cursor = cursorOf(table);
      // Hands out a pointer into fake.rows, so the rows must not change during a walk. Null marks
      // the end.
      return cursor->next < fake.rows.size() ? &fake.rows[cursor->next++] : nullptr;
    },
    .addMountsTableEntry =
        [](MountsTable *, const MountsEntry *entry) {
          // Copies the four texts, so the record does not depend on how long the entry lives.
          fake.added.push_back({entry->path, entry->reference, entry->type, entry->options});
          return true;
        },
    .mountFileSystem =
        [](const char *path, const char *reference, const char *type) {
          if (fake.mountFails) {
            errno = EPERM;
            return false;
          }
          fake.mounted.push_back(std::string(type) + "[" + reference + "] -> " + path);
          return true;
        },
};

char proc[] = "/proc";
char procType[] = "proc";
char usbfs[] = "/dev/bus/usb";
char usbfsType[] = "usbfs";
char tmp[] = "/tmp";
char tmpfsType[] = "tmpfs";
char none[] = "none";
char rw[] = "rw";

class MountPointTest : public WaitFixture {
 protected:
  void SetUp() override {
    // The base comes first, because clock() belongs to it. TearDown goes the other way and drops
    // the pointer before the base is torn down.
    WaitFixture::SetUp();
    fake = FakeMounts();
    // The usbfs row stands last, so finding it takes a walk past two rows that don't match.
    fake.rows = {{proc, none, procType, rw}, {tmp, none, tmpfsType, rw}, {usbfs, none, usbfsType, rw}};
    fakeClock = &clock();
  }
  void TearDown() override {
    fakeClock = nullptr;
    WaitFixture::TearDown();
  }

  // A member, so the fake is in place before SetUp and stays until after TearDown, when waiting
  // entries are freed.
  MountsOperationsScope scope{fakeMountsOperations};
};

TEST_F(MountPointTest, FindsTheFirstFileSystemTheTestAccepts) {
  OwnedText found(findMountPoint([](const char *, const char *type) { return std::strcmp(type, "usbfs") == 0; }));
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found.get(), "/dev/bus/usb");
  // The table is closed after a hit and, below, after a miss; an open that failed leaves nothing
  // to close.
  EXPECT_EQ(fake.closes, 1);

  EXPECT_EQ(findMountPoint([](const char *, const char *type) { return std::strcmp(type, "nfs") == 0; }), nullptr);
  EXPECT_EQ(fake.closes, 2);

  fake.unopenable = true;
  EXPECT_EQ(findMountPoint([](const char *, const char *) { return true; }), nullptr);
  EXPECT_EQ(fake.closes, 2);
}

TEST_F(MountPointTest, RetriesABusyTableEveryFiveSeconds) {
  fake.busyOpens = 2;
  CapturedStderr captured;
  // Reports success as soon as the mount is made, although the table is still busy and the entry
  // not yet recorded.
  EXPECT_TRUE(mountAndRecordFileSystem("/mnt/usb", "usbfs", "usbfs"));
  EXPECT_NE(captured.text().find("file system mounted: usbfs[usbfs] -> /mnt/usb"), std::string::npos);
  EXPECT_TRUE(fake.added.empty());

  // One millisecond short of the first retry.
  waitMilliseconds(4999);
  EXPECT_TRUE(fake.added.empty());
  // Runs on to 24999 ms. Opens at 0 and 5000 find the table busy and the one at 10000 succeeds; an
  // attempt at 15000 or 20000 would show that the retries had not stopped.
  waitMilliseconds(20000);
  EXPECT_EQ(fake.updateOpenTimes, (std::vector<int64_t>{0, 5000, 10000}));
  ASSERT_EQ(fake.added.size(), 1u);
  EXPECT_EQ(fake.added[0], (std::vector<std::string>{"/mnt/usb", "usbfs", "usbfs", "rw"}));
}

TEST_F(MountPointTest, DropsAnEntryWhenTheTableFailsOtherwise) {
  // A second open would succeed, so a wrong retry would show in both the times and the added
  // entries.
  fake.busyOpens = 1;
  fake.busyError = ENOSYS;
  EXPECT_TRUE(mountAndRecordFileSystem("/mnt/x", "dev", "ext2"));
  waitMilliseconds(20000);
  EXPECT_EQ(fake.updateOpenTimes.size(), 1u);
  EXPECT_TRUE(fake.added.empty());
}

TEST_F(MountPointTest, AnEntryStillWaitingAtTheExitIsFreed) {
  fake.busyOpens = 1000;
  fake.busyError = EACCES;
  EXPECT_TRUE(mountAndRecordFileSystem("/mnt/y", "dev", "ext2"));
  waitMilliseconds(12000);
  // Attempts at 0, 5000 and 10000 ms fit into the 12000; the next is due at 15000.
  EXPECT_EQ(fake.updateOpenTimes.size(), 3u);
  // The exit actions of the fixture free it; the sanitizer build checks that.
}

TEST_F(MountPointTest, ReportsAFailedMount) {
  fake.mountFails = true;
  CapturedStderr captured;
  EXPECT_FALSE(mountAndRecordFileSystem("/mnt/z", "/dev/sda1", "vfat"));
  EXPECT_NE(captured.text().find("file system mount error: vfat[/dev/sda1] -> /mnt/z: Operation not permitted"),
            std::string::npos)
      << captured.text();
  // A failed mount must not touch the table at all.
  EXPECT_TRUE(fake.updateOpenTimes.empty());
}

// Installs no operations of its own, so these tests meet the platform's default ones and need
// /proc to be mounted.
class MountPointProcTest : public WaitFixture {};

TEST_F(MountPointProcTest, ReadsTheSystemsTable) {
  OwnedText found(findMountPoint([](const char *, const char *type) { return std::strcmp(type, "proc") == 0; }));
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found.get(), "/proc");
  EXPECT_EQ(findMountPoint([](const char *, const char *type) { return std::strcmp(type, "no-such-fs") == 0; }),
            nullptr);
}

TEST_F(MountPointProcTest, NeitherMountsNorRecords) {
  CapturedStderr captured;
  EXPECT_FALSE(mountAndRecordFileSystem("/mnt/usb", "usbfs", "usbfs"));
  EXPECT_NE(captured.text().find("file system mount error: usbfs[usbfs] -> /mnt/usb: Function not implemented"),
            std::string::npos)
      << captured.text();

  // A registration cannot get in and is not retried.
  MountsEntry *entry = static_cast<MountsEntry *>(std::calloc(1, sizeof(MountsEntry)));
  entry->path = strdup("/mnt/a");
  entry->reference = strdup("r");
  entry->type = strdup("t");
  entry->options = strdup("rw");
  registerMountPoint(entry);
  EXPECT_EQ(errno, ENOSYS);
}

TEST_F(MountPointProcTest, TheDosBuildHasNoTable) {
  // Takes the place of the default operations until the test ends. The search accepts any row, so
  // null can only mean that none was read.
  MountsOperationsScope scope(dosMountsOperations);
  CapturedStderr captured;
  EXPECT_EQ(findMountPoint([](const char *, const char *) { return true; }), nullptr);
  EXPECT_NE(captured.text().find("openMountsTable error"), std::string::npos) << captured.text();
  EXPECT_FALSE(mountAndRecordFileSystem("/a", "b", "c"));
}

}  // namespace
