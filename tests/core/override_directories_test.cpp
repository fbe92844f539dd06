/*
 * Checks how the core builds its list of override directories from HOME, XDG_CONFIG_HOME and
 * XDG_CONFIG_DIRS. The list is kept between calls, so a test that changes the environment after a
 * lookup must call resetOverrideDirectories before the change shows. The fixture resets around
 * each test, and the tests then set variables, ask for the list or its primary entry, and compare
 * the result or the captured log.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/directory.h"
#include "tests/support/captured_stream.h"
#include "tests/support/scratch.h"

namespace {

// nullopt: the variable is unset.
using Variable = std::optional<std::string>;

void setVariable(const char *name, const Variable &value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// Copies a null-terminated array into a vector that EXPECT_EQ can compare and print. A null array
// gives an empty vector, while an empty string inside the array is kept as an element.
std::vector<std::string> listOf(const char *const *directories) {
  std::vector<std::string> list;
  for (; directories && *directories; directories += 1) list.emplace_back(*directories);
  return list;
}

std::size_t countOf(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  // The search resumes one character after the last match, so overlapping matches count too: "aa"
  // is found twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count += 1;
  return count;
}

class OverrideDirectories : public testing::Test {
 protected:
  // The reset drops a list that earlier code may have built from another environment. The one in
  // TearDown keeps this test's list from reaching the next test.
  void SetUp() override { resetOverrideDirectories(); }
  void TearDown() override { resetOverrideDirectories(); }

  ScratchHome scratch;  // restores HOME and the XDG variables afterwards
};

TEST_F(OverrideDirectories, BuiltFromTheEnvironmentInLookupOrder) {
  const std::string working = std::filesystem::current_path().string();

  struct EnvironmentCase {
    const char *name;
    Variable home, configHome, configDirs;
    std::vector<std::string> expected;
  };
  // The order is primary, then the XDG_CONFIG_DIRS elements, then the dot directory under HOME. In
  // ":/x::/y/:" only /x and /y survive, and the trailing slash of "/y/" is not doubled. Without a
  // primary, element zero stays as an empty string, so the later positions keep their meaning.
  const EnvironmentCase cases[] = {
      {"XDG unset, HOME set",
       "/home/u",
       std::nullopt,
       std::nullopt,
       {"/home/u/.config/vornix", "/etc/xdg/vornix", "/home/u/.vornix"}},
      {"XDG set, empty elements skipped",
       "/home/u",
       "/cfg",
       ":/x::/y/:",
       {"/cfg/vornix", "/x/vornix", "/y/vornix", "/home/u/.vornix"}},
      {"empty XDG variables count as unset",
       "/home/u",
       "",
       "",
       {"/home/u/.config/vornix", "/etc/xdg/vornix", "/home/u/.vornix"}},
      {"HOME unset: no primary, the working directory last",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"", "/etc/xdg/vornix", working + "/.vornix"}},
      {"HOME empty, XDG_CONFIG_HOME set", "", "/cfg", "/d", {"/cfg/vornix", "/d/vornix", working + "/.vornix"}},
  };

  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    setVariable("HOME", c.home);
    setVariable("XDG_CONFIG_HOME", c.configHome);
    setVariable("XDG_CONFIG_DIRS", c.configDirs);
    // Without this, the second and later cases would get the list built for the first one.
    resetOverrideDirectories();
    EXPECT_EQ(listOf(getOverrideDirectories()), c.expected);
  }
}

TEST_F(OverrideDirectories, PrimaryDirectoryIsElementZeroWhenThereIsOne) {
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_STREQ(getPrimaryOverrideDirectory(), "/cfg/vornix");

  resetOverrideDirectories();
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  CapturedStderr captured;
  EXPECT_EQ(getPrimaryOverrideDirectory(), nullptr);
  EXPECT_NE(captured.take().find("no primary override directory"), std::string::npos);
}

TEST_F(OverrideDirectories, NoListWhenAnEntryCannotBeMade) {
  // Without HOME the last entry needs the working directory; a removed one has no path.
  const int saved = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_NE(saved, -1);
  {
    // The block ends the scratch directory's life while the process is still inside it, which
    // leaves the working directory without a path.
    ScratchDirectory gone;
    ASSERT_EQ(chdir(gone.path().c_str()), 0);
  }
  unsetenv("HOME");

  CapturedStderr captured;
  EXPECT_EQ(getOverrideDirectories(), nullptr);
  EXPECT_EQ(getOverrideDirectories(), nullptr);
  const std::string log = captured.take();
  // Go back before the log is checked, so that later tests start from a directory that exists.
  EXPECT_EQ(fchdir(saved), 0);
  close(saved);

  // Built once, so the cause is told once; every answer without a list says so.
  EXPECT_EQ(countOf(log, "cannot get working directory: "), 1u) << log;
  EXPECT_EQ(countOf(log, "no override directories"), 2u) << log;
}

TEST_F(OverrideDirectories, ComputedOnceForTheRun) {
  setenv("XDG_CONFIG_DIRS", "/first", 1);
  const char *const *first = getOverrideDirectories();
  setenv("XDG_CONFIG_DIRS", "/second", 1);
  // Compares the pointers, not the texts: the second call must return the very same array.
  EXPECT_EQ(getOverrideDirectories(), first);
  // Element zero belongs to the primary directory, so the first XDG_CONFIG_DIRS entry is at index
  // 1.
  EXPECT_EQ(listOf(first)[1], "/first/vornix");
}

}  // namespace
