// Table names and paths, the locale's table and the current table.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tables/text/text_table.h"
#include "tests/support/captured_stream.h"
#include "tests/tables/text/text_table_helpers.h"

namespace {

// Takes over a string that has to be released with free: it is copied first, since nothing of it
// may be read afterwards. Null becomes "(null)", so a missing name can be compared like any other
// result.
std::string taken(char *text) {
  if (!text) return "(null)";
  std::string copy(text);
  std::free(text);
  return copy;
}

TEST(TextTablePaths, NamesAndExtensions) {
  EXPECT_EQ(taken(textTablePath("/t", "en")), "/t/Text/en.ttb");
  EXPECT_EQ(taken(textTablePath("/t", "en.tti")), "/t/Text/en.tti");
  // A slash in the name drops both the given directory and "Text", but a missing extension is
  // still added.
  EXPECT_EQ(taken(textTablePath("/t", "my/en")), "my/en.ttb");
  EXPECT_EQ(taken(textTablePath("/t", "/abs/x.ttb")), "/abs/x.ttb");
  EXPECT_EQ(taken(ensureTextTableExtension("en")), "en.ttb");
  EXPECT_EQ(taken(ensureTextTableExtension("en.txt")), "en.txt");
}

// Locales made from the C.UTF-8 data under new names, through LOCPATH.
class LocaleTextTable : public testing::Test {
 protected:
  // A skip here still lets TearDown run, which does no harm because unsetting an absent variable
  // succeeds.
  void SetUp() override {
    const std::filesystem::path source = "/usr/lib/locale/C.utf8";
    if (!std::filesystem::is_directory(source)) GTEST_SKIP() << "no C.utf8 locale data";
    for (const char *name : {"fr_CA.UTF-8", "de_CH.UTF-8@euro", "pt.UTF-8"}) {
      std::filesystem::copy(source, locales_.file(name), std::filesystem::copy_options::recursive);
    }
    // The variable has to be set before setlocale is called, because the C library searches it
    // then for the directories copied above.
    setenv("LOCPATH", locales_.path().c_str(), 1);
  }

  void TearDown() override {
    // The locale and the environment belong to the whole process, so both are put back for the
    // tests that follow.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    unsetenv("LOCPATH");
  }

  // The answer depends on the files in tables_ at the time of the call, so the tests add files
  // between calls.
  std::string lookUp(const char *locale) {
    EXPECT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
    return taken(localeTextTableName(tables_.path().c_str()));
  }

  ScratchDirectory locales_;
  ScratchDirectory tables_;
};

TEST_F(LocaleTextTable, FullNameThenLanguageThenNothing) {
  EXPECT_EQ(lookUp("fr_CA.UTF-8"), "(null)");
  tables_.write("Text/fr.ttb", "");
  EXPECT_EQ(lookUp("fr_CA.UTF-8"), "fr");
  tables_.write("Text/fr_CA.ttb", "");
  EXPECT_EQ(lookUp("fr_CA.UTF-8"), "fr_CA");

  // The modifier goes with the codeset.
  tables_.write("Text/de_CH.ttb", "");
  EXPECT_EQ(lookUp("de_CH.UTF-8@euro"), "de_CH");

  // A language alone has nothing shorter to try; a directory is no table.
  std::filesystem::create_directories(tables_.file("Text/pt.ttb"));
  EXPECT_EQ(lookUp("pt.UTF-8"), "(null)");

  // With this file present, the null results below come from the locale names and not from a
  // missing table.
  tables_.write("Text/C.ttb", "");
  EXPECT_EQ(lookUp("C"), "(null)");
  EXPECT_EQ(lookUp("C.UTF-8"), "(null)");
  EXPECT_EQ(lookUp("POSIX"), "(null)");
}

TEST(TextTableExists, OnlyRegularFiles) {
  ScratchDirectory tables;
  tables.write("Text/a.ttb", "");
  std::filesystem::create_directories(tables.file("Text/b.ttb"));
  EXPECT_TRUE(textTableExists(tables.path().c_str(), "a"));
  EXPECT_FALSE(textTableExists(tables.path().c_str(), "b"));
  EXPECT_FALSE(textTableExists(tables.path().c_str(), "c"));
}

TEST(SwapTextTable, InstallsReplacesAndKeepsTheCurrentTableOnFailure) {
  ScratchDirectory tables;
  tables.write("Text/one.ttb", "char a 8\n");
  tables.write("Text/two.ttb", "char a 7\n");
  const char *directory = tables.path().c_str();
  // The test starts from the built-in table and returns to it at the end, since currentTextTable
  // is shared by the whole process.
  ASSERT_EQ(currentTextTable, &builtinTextTable);

  ASSERT_TRUE(swapTextTable(directory, "one"));
  EXPECT_EQ(textTableDotsFor(currentTextTable, 'a'), dotsOf("8"));
  // The table it replaces is freed (the sanitizer checks that).
  ASSERT_TRUE(swapTextTable(directory, "two.ttb"));
  EXPECT_EQ(textTableDotsFor(currentTextTable, 'a'), dotsOf("7"));

  CapturedStderr captured;
  EXPECT_FALSE(swapTextTable(directory, "three"));
  const std::string messages = captured.take();
  EXPECT_NE(messages.find("cannot compile text table: " + tables.file("Text/three.ttb")), std::string::npos)
      << messages;
  // A failed swap reports twice: once with the full path, extension added, and once with the name
  // as it was given.
  EXPECT_NE(messages.find("cannot load text table: three"), std::string::npos) << messages;
  EXPECT_EQ(textTableDotsFor(currentTextTable, 'a'), dotsOf("7"));

  ASSERT_TRUE(swapTextTable(directory, nullptr));
  EXPECT_EQ(currentTextTable, &builtinTextTable);
  // Asking for the built-in table while it is already current has to succeed and change nothing.
  ASSERT_TRUE(swapTextTable(directory, nullptr));
  EXPECT_EQ(currentTextTable, &builtinTextTable);
  EXPECT_EQ(textTableDotsFor(currentTextTable, 'a'), dotsOf("1"));
}

}  // namespace
