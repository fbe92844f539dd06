/*
 * Checks the path helpers, which work on the text of a path: splitting off directory, file name
 * and extension, swapping or adding extensions, and joining parts. Helpers that build a new path
 * return malloc'd text, which adopt copies and frees. The ones that only look inside a path return
 * a pointer or a bool, and nothing is freed for them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/path.h"
#include "tests/support/captured_stream.h"

namespace {

// Takes over a malloc'd result; nullopt stands for a null one.
std::optional<std::string> adopt(char *text) {
  if (!text) return std::nullopt;
  std::string copy(text);
  std::free(text);
  return copy;
}

struct PathCase {
  const char *path;
  const char *expected;
};

TEST(PathTexts, AbsolutePathsAndFileNames) {
  // One letter followed by a colon counts as a drive and makes the path absolute, even without a
  // slash after it.
  for (const char *path : {"/", "/a", "c:x", "Z:", "c:"}) EXPECT_TRUE(isAbsolutePath(path)) << path;
  for (const char *path : {"", "a", "a/b", "1:x", "\\x", "ab:"}) EXPECT_FALSE(isAbsolutePath(path)) << path;

  // The name is what follows the last slash, so "a/" has an empty one.
  const PathCase names[] = {{"a/b/c.ttb", "c.ttb"}, {"/x", "x"}, {"x", "x"}, {"a/", ""}};
  for (const auto &[path, name] : names) EXPECT_STREQ(fileNameOfPath(path), name) << path;
  EXPECT_FALSE(hasDirectoryPart("x.ttb"));
  EXPECT_TRUE(hasDirectoryPart("/x.ttb"));
}

TEST(PathTexts, DirectoryPart) {
  // Trailing slashes go first, then the last component, then the slashes before it: "a/b//c" gives
  // "a/b" and "a/b/" gives "a". With no directory left the result is ".".
  const PathCase cases[] = {
      {"a/b/c", "a/b"},
      {"a//b", "a"},
      {"/b", "/"},
      {"b", "."},
      {"b/", "."},
      {"", "."},
      {"a/b/", "a"},
      {"//b", "/"},
      {"/a//", "/"},
      {"a/b//c", "a/b"},
      // The root is its own directory, not the working directory.
      {"/", "/"},
      {"///", "/"},
  };
  for (const auto &[path, directory] : cases) EXPECT_EQ(adopt(getPathDirectory(path)), directory) << path;
}

TEST(PathTexts, Extension) {
  // Only the file name counts, so the dot in "dir.d/file" is ignored. Its leading dots start no
  // extension, and a final dot with nothing behind it is none either. That is why "..x" has none
  // but "a..b" has ".b".
  const PathCase cases[] = {
      {"dir.d/file", nullptr}, {"a.b.c", ".c"},  {"name.", nullptr}, {".profile", nullptr}, {"..x", nullptr},
      {"a..b", ".b"},          {"x/.y.z", ".z"}, {"t.ttb", ".ttb"},  {"", nullptr},         {"..", nullptr},
  };
  for (const auto &[path, extension] : cases) {
    const char *found = extensionOfPath(path);
    if (!extension) {
      EXPECT_EQ(found, nullptr) << path;
    } else {
      EXPECT_STREQ(found, extension) << path;
    }
  }

  EXPECT_TRUE(hasFileExtension("a/x.ttb", ".ttb"));
  EXPECT_FALSE(hasFileExtension("a/x.ttb", ".TTB"));
  EXPECT_FALSE(hasFileExtension("a/x.ttbx", ".ttb"));
  EXPECT_FALSE(hasFileExtension("a.ttb/x", ".ttb"));
}

TEST(PathTexts, ReplacingAndAddingExtensions) {
  EXPECT_EQ(adopt(replaceFileExtension("d.x/t.ctb", ".cti")), "d.x/t.cti");
  EXPECT_EQ(adopt(replaceFileExtension("a.b.c", ".d")), "a.b.d");

  CapturedStderr captured;
  // Replacing needs an extension to replace. Without one the result is null and the problem is
  // logged, whereas addMissingExtension appends one.
  EXPECT_EQ(adopt(replaceFileExtension("d.x/t", ".cti")), std::nullopt);
  EXPECT_NE(captured.take().find("path has no extension: d.x/t"), std::string::npos);

  EXPECT_EQ(adopt(addMissingExtension("d.x/t", ".ttb")), "d.x/t.ttb");
  // An extension that is already there stays, even when it differs from the one offered.
  EXPECT_EQ(adopt(addMissingExtension("t.tti", ".ttb")), "t.tti");
  EXPECT_EQ(adopt(addMissingExtension(".profile", ".ttb")), ".profile.ttb");
}

TEST(PathTexts, Join) {
  struct JoinCase {
    std::vector<const char *> components;
    const char *expected;
  };
  // An absolute component discards everything before it: "x", "/a", "b", "c" gives "/a/b/c". Null
  // and empty components are skipped, and a slash is added only where none is present.
  const JoinCase cases[] = {
      {{"/a", "b"}, "/a/b"},
      {{"a/", "b"}, "a/b"},
      {{"a", "/b"}, "/b"},
      {{"", "b"}, "b"},
      {{"a", ""}, "a"},
      {{}, ""},
      {{"a", nullptr, "b"}, "a/b"},
      {{"x", "/a", "b", "c"}, "/a/b/c"},
      {{"x", "c:d", "e"}, "c:d/e"},
      {{"/", "etc"}, "/etc"},
  };
  for (const auto &[components, expected] : cases) {
    // For the case without components data() may be null, so the count of 0 must keep the function
    // from reading it.
    EXPECT_EQ(adopt(joinPathComponents(components.data(), components.size())), expected) << expected;
  }
  EXPECT_EQ(adopt(joinTwoPaths("/t", "x.ttb")), "/t/x.ttb");
  EXPECT_EQ(adopt(joinTwoPaths(nullptr, "x.ttb")), "x.ttb");
}

TEST(PathTexts, BuildFilePath) {
  struct BuildCase {
    const char *directory;
    const char *name;
    const char *expected;
  };
  // The extension is added only when the name has none, so "x.tti" keeps its own.
  const BuildCase cases[] = {
      {"/t", "sub/x", "sub/x.ttb"},  // a name with a directory part is not joined
      {"/t", "x", "/t/x.ttb"},        {"/t", "x.tti", "/t/x.tti"},
      {"/t", "/abs/x", "/abs/x.ttb"}, {"/t/", "x", "/t/x.ttb"},
  };
  for (const auto &[directory, name, expected] : cases) {
    EXPECT_EQ(adopt(buildFilePath(directory, name, ".ttb")), expected) << name;
  }
  // A null extension means that nothing is added.
  EXPECT_EQ(adopt(buildFilePath("/t", "x", nullptr)), "/t/x");
}

}  // namespace
