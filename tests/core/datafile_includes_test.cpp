// Includes and opening data files: paths relative to the including file,
// include loops, missing files, override directories and writes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/directory.h"
#include "tests/core/datafile_fixture.h"

using namespace datafile_test;

namespace {

class DataFileIncludeTest : public DataFileTest {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    // Override directories of their own, none holding anything yet.
    home_ = std::make_unique<ScratchHome>();
    resetOverrideDirectories();
  }
  void TearDown() override {
    home_.reset();
    resetOverrideDirectories();
  }

  std::unique_ptr<ScratchHome> home_;
};

TEST_F(DataFileIncludeTest, ResolvesRelativePathsAgainstTheIncludingFile) {
  scratch.write("dir/sub/b.tti", "say b\ninclude c.tti\ninclude " + scratch.file("abs.tti") + "\n");
  scratch.write("dir/sub/c.tti", "say c\n");
  scratch.write("abs.tti", "say absolute\n");
  ReadOutcome outcome = readPath(scratch.write("dir/a.ttb", "say a\nINCLUDE sub/b.tti\nsay a again\n"));
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.records, (Records{"a", "b", "c", "absolute", "a again"}));
  EXPECT_EQ(outcome.log, "");
}

TEST_F(DataFileIncludeTest, NameWithoutDirectoryIncludesFromTheWorkingDirectory) {
  scratch.write("here.tti", "say here\n");
  scratch.write("t.ttb", "include here.tti\n");
  char *saved = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(scratch.path().c_str()), 0);
  ReadOutcome outcome = readPath("t.ttb");
  ASSERT_EQ(chdir(saved), 0);
  free(saved);
  EXPECT_EQ(outcome.records, (Records{"here"}));
  EXPECT_EQ(outcome.log, "");
}

TEST_F(DataFileIncludeTest, LoopStopsTheFileHoldingTheInclude) {
  ReadOutcome direct = read("say before\ninclude t.ttb\nsay after\n");
  EXPECT_EQ(direct.result, 1);
  EXPECT_EQ(direct.records, (Records{"before"}));
  EXPECT_EQ(direct.log, "data file include loop: " + path() + "\n");

  // Only the file holding the looping include stops; its includer goes on.
  scratch.write("b.tti", "say b\ninclude a.ttb\nsay b after\n");
  ReadOutcome indirect = read("say a\ninclude b.tti\nsay a after\n", "a.ttb");
  EXPECT_EQ(indirect.result, 1);
  EXPECT_EQ(indirect.records, (Records{"a", "b", "a after"}));
  EXPECT_EQ(indirect.log, "data file include loop: " + path("a.ttb") + "\n");
}

TEST_F(DataFileIncludeTest, BoundsHowDeeplyIncludesAndConditionsNest) {
  // A chain of distinct files: the file that would go one level too deep
  // stops at that include, as at a loop, and its includers go on.
  for (int index = 0; index < 300; index += 1) {
    scratch.write("c" + std::to_string(index) + ".tti",
                  "include c" + std::to_string(index + 1) + ".tti\nsay " + std::to_string(index) + "\n");
  }
  ReadOutcome chain = read("include c0.tti\nsay top\n");
  Records expected;
  for (int index = 198; index >= 0; index -= 1) expected.push_back(std::to_string(index));
  expected.push_back("top");
  EXPECT_EQ(chain.result, 1);
  EXPECT_EQ(chain.records, expected);
  EXPECT_EQ(chain.log, problem(path("c199.tti"), 1, "includes and conditions nested too deeply"));

  // Conditions running the rest of their lines count too: a line of them in
  // each of a few included files would otherwise exhaust the stack.
  std::string conditions;
  for (int index = 0; index < 99; index += 1) conditions += "ifvar A ";
  for (int index = 0; index < 150; index += 1) {
    scratch.write("d" + std::to_string(index) + ".tti",
                  conditions + "include d" + std::to_string(index + 1) + ".tti\nsay " + std::to_string(index) + "\n");
  }
  ReadOutcome mixed = read("assign A\n" + conditions + "include d0.tti\nsay top\n");
  EXPECT_EQ(mixed.result, 1);
  EXPECT_EQ(mixed.records, (Records{"1", "0", "top"}));
  EXPECT_EQ(mixed.log, problem(path("d1.tti"), 1, "includes and conditions nested too deeply"));
}

TEST_F(DataFileIncludeTest, SameFileTwiceInARowIsNoLoop) {
  scratch.write("twice.tti", "say once\n");
  ReadOutcome outcome = read("include twice.tti\ninclude twice.tti\n");
  EXPECT_EQ(outcome.records, (Records{"once", "once"}));
  EXPECT_EQ(outcome.log, "");
}

TEST_F(DataFileIncludeTest, MissingIncludeStopsTheIncluder) {
  ReadOutcome outcome = read("include\ninclude nowhere.tti\nsay after\n");
  EXPECT_EQ(outcome.result, 1);
  EXPECT_TRUE(outcome.records.empty());
  EXPECT_EQ(outcome.log, problem(path(), 1, "include file path not specified") +
                             "cannot open file: " + path("nowhere.tti") + ": No such file or directory\n");
}

TEST_F(DataFileIncludeTest, IncludeThatCannotBeReadWholeFailsEveryIncluder) {
  // An endless line, and an include that cannot be read at all: unlike a
  // missing file, these are lost data, never a table that ends early.
  scratch.write("inner.tti", "say inner\ninclude /dev/zero\nsay lost\n");
  scratch.write("middle.tti", "include inner.tti\nsay lost\n");
  ReadOutcome outcome = read("say first\ninclude middle.tti\nsay lost\n");
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.records, (Records{"first", "inner"}));
  EXPECT_EQ(outcome.log, "/dev/zero[1]: line too long: more than " + std::to_string(DATA_FILE_LINE_LIMIT) + " bytes\n");

  outcome = read("include " + scratch.path() + "\nsay lost\n");
  EXPECT_EQ(outcome.result, 0);
  EXPECT_TRUE(outcome.records.empty());
}

TEST_F(DataFileIncludeTest, OverrideDirectoriesWinInTheirOrder) {
  const std::string primary = home_->configHome() + "/vornix/";
  const std::string system = home_->configDirs() + "/vornix/";
  const std::string dotted = home_->home() + "/.vornix/";
  home_->directory().write("home/.vornix/t.ttb", "say home\n");
  home_->directory().write("xdg/vornix/t.ttb", "say system\n");
  home_->directory().write("config/vornix/t.ttb", "say primary\ninclude sub.tti\n");
  home_->directory().write("home/.vornix/sub.tti", "say home sub\n");

  // Whatever directory the path names, the file name is looked up; the
  // messages still name the path that was asked for.
  ReadOutcome outcome = readPath(scratch.file("no/such/dir/t.ttb"));
  EXPECT_EQ(outcome.records, (Records{"primary", "home sub"}));

  unlink((primary + "t.ttb").c_str());
  EXPECT_EQ(read("say own\n").records, (Records{"system"}));
  unlink((system + "t.ttb").c_str());
  EXPECT_EQ(read("say own\n").records, (Records{"home"}));
  unlink((dotted + "t.ttb").c_str());
  EXPECT_EQ(read("say own\nbad\n").records, (Records{"own"}));
  EXPECT_EQ(read("say own\nbad\n").log, problem(path(), 2, "unknown test directive: bad"));
}

TEST_F(DataFileIncludeTest, OverrideCopyThatWouldLoopIsPassedOver) {
  // The primary copy of loop.tti includes loop.tti: its own name is skipped,
  // the next directory's copy is taken.
  home_->directory().write("config/vornix/loop.tti", "say primary\ninclude loop.tti\n");
  home_->directory().write("xdg/vornix/loop.tti", "say system\n");
  ReadOutcome outcome = read("include loop.tti\n");
  EXPECT_EQ(outcome.records, (Records{"primary", "system"}));
  EXPECT_EQ(outcome.log, "");
}

TEST_F(DataFileIncludeTest, WritingCreatesTheMissingDirectories) {
  const std::string target = scratch.file("a/b/c/out.ttb");
  StderrCapture capture;
  FILE *stream = openDataFileStream(target.c_str(), "w", 0);
  ASSERT_NE(stream, nullptr);
  fputs("say written\n", stream);
  fclose(stream);
  capture.take();
  EXPECT_EQ(readWholeFile(target), "say written\n");

  // Reading never creates anything.
  errno = 0;
  EXPECT_EQ(openDataFileStream(scratch.file("x/y/in.ttb").c_str(), "r", 1), nullptr);
  EXPECT_EQ(errno, ENOENT);
  struct stat status;
  EXPECT_NE(stat(scratch.file("x").c_str(), &status), 0);
}

TEST_F(DataFileIncludeTest, WritingWhereAccessIsDeniedGoesToThePrimaryOverrideDirectory) {
  // Root passes over permission bits; sysfs refuses new files to everyone.
  std::string locked = scratch.file("locked");
  if (geteuid() == 0) {
    struct stat status;
    if (stat("/sys/kernel", &status) != 0) GTEST_SKIP() << "no directory that refuses root";
    locked = "/sys/kernel";
  } else {
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  }
  const std::string target = locked + "/vornix-out.ttb";
  StderrCapture capture;
  FILE *stream = openDataFileStream(target.c_str(), "w", 0);
  std::string log = capture.take();
  ASSERT_NE(stream, nullptr) << log;
  fputs("x\n", stream);
  fclose(stream);
  EXPECT_EQ(readWholeFile(home_->configHome() + "/vornix/vornix-out.ttb"), "x\n");
  EXPECT_EQ(log.rfind("cannot open file: " + target + ": ", 0), 0u) << log;
}

}  // namespace
