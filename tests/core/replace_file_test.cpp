// Files replaced through a temporary beside them.
#include "core/replace_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include "tests/support/scratch.h"

namespace {

// Counts the direct entries of the directory, so a temporary left behind shows up as one too many.
unsigned fileCount(const std::string &directory) {
  unsigned count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(directory)) ++count;
  return count;
}

// The mask drops the file type and keeps the permission bits together with set-user-ID,
// set-group-ID and sticky.
mode_t modeOf(const std::string &path) {
  struct stat status;
  EXPECT_EQ(stat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

TEST(FileReplacement, NewContentAppearsOnlyOnCommit) {
  ScratchDirectory scratch;
  const std::string path = scratch.write("table.ttb", "old\n");
  // Differs from the 0644 that a new file gets under the common umask of 022, so the later check
  // passes only if the old mode is carried over.
  chmod(path.c_str(), 0640);

  FileReplacement replacement;
  FILE *stream = replacement.open(path.c_str());
  ASSERT_NE(stream, nullptr);
  std::fputs("new\n", stream);
  // Without the flush the new text could still sit in the stream's buffer, and the next check
  // would pass even if the stream wrote to the target itself.
  std::fflush(stream);
  EXPECT_EQ(readWholeFile(path), "old\n");

  ASSERT_TRUE(replacement.commit());
  EXPECT_EQ(readWholeFile(path), "new\n");
  EXPECT_EQ(modeOf(path), 0640u);
  EXPECT_EQ(fileCount(scratch.path()), 1u);
}

TEST(FileReplacement, AbandonedContentLeavesTheOldFile) {
  ScratchDirectory scratch;
  const std::string path = scratch.write("table.ttb", "old\n");
  {
    // The inner block destroys the replacement without a commit, which has to remove the temporary
    // as well.
    FileReplacement replacement;
    FILE *stream = replacement.open(path.c_str());
    ASSERT_NE(stream, nullptr);
    std::fputs("new\n", stream);
  }
  EXPECT_EQ(readWholeFile(path), "old\n");
  EXPECT_EQ(fileCount(scratch.path()), 1u);
}

TEST(FileReplacement, NewFileTakesTheUsualMode) {
  ScratchDirectory scratch;
  // Fixes the umask so that the expected mode is known: 0666 without the bits of 022 is 0644.
  const mode_t mask = umask(022);
  const std::string path = scratch.file("new.ttb");
  FileReplacement replacement;
  ASSERT_NE(replacement.open(path.c_str()), nullptr);
  ASSERT_TRUE(replacement.commit());
  umask(mask);
  EXPECT_EQ(modeOf(path), 0644u);
}

TEST(FileReplacement, SymbolicLinkIsFollowed) {
  ScratchDirectory scratch;
  const std::string target = scratch.write("real/table.ttb", "old\n");
  chmod(target.c_str(), 0600);
  const std::string link = scratch.file("link.ttb");
  // The link text is relative, so it has to be resolved against the directory of the link and not
  // the working directory of the test.
  ASSERT_EQ(symlink("real/table.ttb", link.c_str()), 0);
  // A link whose target does not exist yet.
  const std::string dangling = scratch.file("dangling.ttb");
  ASSERT_EQ(symlink("real/later.ttb", dangling.c_str()), 0);

  for (const std::string &path : {link, dangling}) {
    FileReplacement replacement;
    FILE *stream = replacement.open(path.c_str());
    ASSERT_NE(stream, nullptr);
    std::fputs("new\n", stream);
    ASSERT_TRUE(replacement.commit());
  }

  struct stat status;
  // lstat() looks at the link itself. Had the commit renamed the temporary over the link, a
  // regular file would be found here.
  ASSERT_EQ(lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(readWholeFile(target), "new\n");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(readWholeFile(scratch.file("real/later.ttb")), "new\n");
}

TEST(FileReplacement, FailedWriteKeepsTheOldFile) {
  ScratchDirectory scratch;
  const std::string path = scratch.write("table.ttb", "old\n");

  // In a child, so that the file-size limit stays there.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // By default SIGXFSZ would end the child; when it is ignored, the write fails with EFBIG
    // instead.
    signal(SIGXFSZ, SIG_IGN);
    // The limit is two bytes and the text has 22, so it cannot be written in full.
    const struct rlimit limit = {2, 2};
    setrlimit(RLIMIT_FSIZE, &limit);
    FileReplacement replacement;
    FILE *stream = replacement.open(path.c_str());
    if (!stream) _exit(2);
    std::fputs("longer than the limit\n", stream);
    // errno is read right after commit(), so the cleanup of a failed commit must not disturb it.
    // _exit() runs no destructors, so the temporary must already be gone by then for the parent to
    // count a single file.
    _exit(!replacement.commit() && errno == EFBIG ? 0 : 1);
  }
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readWholeFile(path), "old\n");
  EXPECT_EQ(fileCount(scratch.path()), 1u);
}

TEST(FileReplacement, DevicesAreWrittenDirectly) {
  FileReplacement null;
  FILE *stream = null.open("/dev/null");
  ASSERT_NE(stream, nullptr);
  std::fputs("gone\n", stream);
  EXPECT_TRUE(null.commit());

  FileReplacement full;
  // Opening /dev/full succeeds but each write to it fails with ENOSPC. The short text waits in the
  // buffer, so the error first appears when commit() flushes it.
  stream = full.open("/dev/full");
  ASSERT_NE(stream, nullptr);
  std::fputs("no room\n", stream);
  EXPECT_FALSE(full.commit());
  EXPECT_EQ(errno, ENOSPC);
}

}  // namespace

namespace {

TEST(FileReplacement, KeepsTheOwnerAndGroupWherePermitted) {
  // Changing a file's owner needs privilege, so the test cannot even be set up for an ordinary
  // user.
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  ScratchDirectory scratch;
  const std::string path = scratch.write("table.ttb", "old\n");
  ASSERT_EQ(chown(path.c_str(), 12345, 23456), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);

  FileReplacement replacement;
  FILE *stream = replacement.open(path.c_str());
  ASSERT_NE(stream, nullptr);
  std::fputs("new\n", stream);
  ASSERT_TRUE(replacement.commit());

  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 12345u);
  EXPECT_EQ(status.st_gid, 23456u);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(readWholeFile(path), "new\n");
}

TEST(FileReplacement, DirectoryThatRefusesTheTemporaryIsNamed) {
  // A writable file in a directory that is not: as root, only another user
  // meets the refusal, so the open runs in a child as nobody.
  ScratchDirectory scratch;
  // The child may run as another user, who needs search permission on the scratch directory to
  // reach the files below it.
  ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
  const std::string locked = scratch.file("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  const std::string path = scratch.write("locked/table.ttb", "old\n");
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  const std::string log = scratch.write("log", "");
  ASSERT_EQ(chmod(log.c_str(), 0666), 0);
  // Comes last in the setup, because an ordinary user could not create the table once the
  // directory is read-only.
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);

  const pid_t child = fork();
  if (child == 0) {
    // The group has to change first: after setuid() the child no longer has the right to change
    // it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    // Sends the child's messages to a file that the parent can read afterwards. Exit status 3
    // marks a failed setup, and the other nonzero values tell which expectation was not met.
    if (!std::freopen(log.c_str(), "w", stderr)) _exit(3);
    FileReplacement replacement;
    if (replacement.open(path.c_str())) _exit(1);
    if (errno != EACCES || !replacement.refusingDirectory()) _exit(2);
    _exit(logRefusingDirectory(replacement) ? 0 : 4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Makes the directory writable again before any assertion can return, so that its contents can
  // be deleted.
  chmod(locked.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string message = readWholeFile(log);
  EXPECT_NE(message.find("cannot create a temporary file in directory: " + locked + ": Permission denied"),
            std::string::npos)
      << message;
  EXPECT_EQ(readWholeFile(path), "old\n");
}

}  // namespace
