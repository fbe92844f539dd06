// The tool's output checked against what others' software makes of it, and
// tables carried through a format and back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tabletools/ttb/character_enumeration.h"
#include "tests/support/captured_stream.h"
#include "tests/tabletools/ttb/tool_runner.h"
#include "tests/tabletools/ttb/ttb_test_support.h"

#ifdef VORNIX_HAVE_XKBCOMMON
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>
#endif

namespace {

// Reads a file with the named format and hands the build to the caller. A message fails the test
// without stopping it, and the build may be null, so callers check it before use.
OwnedTextTableBuild readFile(const char *format, const std::string &path) {
  const std::string text = readWholeFile(path);
  ReadTable read = readWithFormat(format, text, path.c_str());
  EXPECT_EQ(read.messages, "") << path;
  // The build is a member of a local variable, which a return does not move by itself, so the move
  // is spelled out.
  return std::move(read.build);
}

// Every defined character with its dots and whether it is primary.
std::string listing(TextTableBuild *build) {
  // The line formats here must stay the same as those of the printf macros in
  // CompiledProgramReproducesTheTable, which compares its program's output with this text as a
  // whole, order included.
  std::string text;
  // The callbacks capture nothing, so they can be passed as plain functions; the string they
  // append to travels through the data pointer.
  forEachTextTableCharacter(
      build,
      [](const TextTableCharacterVisit *visit, void *data) {
        char line[64];
        std::snprintf(line, sizeof(line), "%X %02X %d\n", static_cast<unsigned>(visit->character), visit->dots,
                      visit->isPrimary);
        *static_cast<std::string *>(data) += line;
        return 1;
      },
      &text);
  // Aliases are listed after all the characters and marked with a word, so an alias lost or turned
  // into a character shows up as a difference.
  forEachTextTableAlias(
      build,
      [](const TextTableAlias *alias, void *data) {
        char line[64];
        std::snprintf(line, sizeof(line), "alias %X %X\n", static_cast<unsigned>(alias->from),
                      static_cast<unsigned>(alias->to));
        *static_cast<std::string *>(data) += line;
        return 1;
      },
      &text);
  return text;
}

// A table with characters across the planes, the characters the writers
// escape, a glyph and an alias.
const char wideTable[] =
    "char \\x00 478\nchar \\t 1478\nchar \\n 24578\nchar \\s 0\nchar \\# 3456\nchar \\\\ 12567\n"
    "char a 1\nglyph b 1\nchar é 123456\nchar \\u2500 2356\nchar \\u283F 12345678\nchar \\u4E00 78\n"
    "char \\uFFFF 8\nchar \\U0001F600 7\nalias \\u24B6 a\n";

// A source may be laid out differently from what the tool writes, so its bytes are not compared
// with the output. Instead the second pass must repeat the first byte for byte, and the first must
// list the same characters and aliases as the source.
TEST(RoundTrip, TtbToTtbGivesTheSameTable) {
  ScratchDirectory scratch;
  scratch.write("Text/wide.ttb", wideTable);
  for (const std::string &source : {nabccTable(), scratch.file("Text/wide.ttb")}) {
    const std::string once = scratch.file("once.ttb");
    const std::string twice = scratch.file("twice.ttb");
    ASSERT_EQ(runTtb({source, once}).status, 0);
    ASSERT_EQ(runTtb({once, twice}).status, 0);
    EXPECT_EQ(readWholeFile(once), readWholeFile(twice));

    OwnedTextTableBuild original = readFile("ttb", source);
    OwnedTextTableBuild copy = readFile("ttb", once);
    ASSERT_TRUE(original && copy);
    EXPECT_EQ(listing(copy.get()), listing(original.get())) << source;
  }
}

// Each table goes to a binary form and back under one character set, so only the characters of
// that set can be compared, not the whole table.
TEST(RoundTrip, BinaryFormsKeepTheCharacterSetsPatterns) {
  ScratchDirectory scratch;
  OwnedTextTableBuild original = readFile("ttb", nabccTable());
  ASSERT_TRUE(original);

  for (const char *charset : {"cp437", "cp850", "iso-8859-1"}) {
    for (const char *format : {"a2b", "sbl"}) {
      // No format option is passed to the tool; the ending of the file name is all that tells it
      // which form to use.
      const std::string binary = scratch.file(std::string("t.") + format);
      const std::string back = scratch.file("back.ttb");
      ASSERT_EQ(runTtb({"-c", charset, nabccTable(), binary}).status, 0);
      // One byte for each of the 256 codes, with no header.
      ASSERT_EQ(std::filesystem::file_size(binary), 256u);
      ASSERT_EQ(runTtb({"-c", charset, binary, back}).status, 0);

      // The mapping below takes only a code, so the character set it works with is chosen here,
      // the same one as the tool was given.
      CharsetOption option(charset);
      OwnedTextTableBuild copy = readFile("ttb", back);
      ASSERT_TRUE(copy);
      for (int code = 0; code < 0x100; ++code) {
        const int unicode = mapCharToUnicode(code);
        ASSERT_GE(unicode, 0);
        // dotsIn gives -1 for a character the table does not define. A byte in the binary form
        // cannot say "undefined", so such a character comes back defined with no dots, and -1 is
        // raised to 0 before comparing.
        EXPECT_EQ(dotsIn(copy.get(), unicode), std::max(dotsIn(original.get(), unicode), 0))
            << charset << " " << format << " " << code;
      }
    }
  }
}

TEST(RoundTrip, LiblouisFormKeepsEveryCharacterUpToFFFF) {
  ScratchDirectory scratch;
  scratch.write("Text/wide.ttb", wideTable);
  const std::string louis = scratch.file("wide.ctb");
  // With -T the bare name is looked up in the Text directory below the given one, which is why the
  // table was written there.
  ASSERT_EQ(runTtb({"-T", scratch.path(), "wide.ttb", louis}).status, 0);

  OwnedTextTableBuild original = readFile("ttb", scratch.file("Text/wide.ttb"));
  ReadTable copy = readWithFormat("ctb", readWholeFile(louis), "wide.ctb");
  ASSERT_TRUE(original && copy.build);
  // The form has no escape this reader takes for characters beyond U+FFFF.
  EXPECT_EQ(copy.messages, "wide.ctb[15]: unknown escape sequence: \\y\n");
  // Walks the original and looks each character up in the copy, which is passed as the data
  // pointer. U+FFFF with dot 8 must come back as 0x80, while U+1F600, the one character beyond
  // that limit, must be missing and give -1. Characters that exist only in the copy would not be
  // noticed.
  forEachTextTableCharacter(
      original.get(),
      [](const TextTableCharacterVisit *visit, void *data) {
        const int expected = visit->character <= 0xFFFF ? visit->dots : -1;
        EXPECT_EQ(dotsIn(static_cast<TextTableBuild *>(data), visit->character), expected)
            << static_cast<unsigned>(visit->character);
        return 1;
      },
      copy.build.get());
}

TEST(CHeader, CompiledProgramReproducesTheTable) {
  const std::string compiler = "/usr/bin/g++";
  // Running the compiler once with a harmless option shows whether it is there, so that its
  // absence skips the test instead of failing it.
  const ProgramResult version = runInFreshTree(compiler, {"--version"});
  if (!version.exited || version.status != 0) GTEST_SKIP() << "no " << compiler;
  ScratchDirectory scratch;
  scratch.write("Text/wide.ttb", wideTable);
  ASSERT_EQ(runTtb({"-T", scratch.path(), "wide.ttb", scratch.file("table.cpp")}).status, 0);
  // The generated file holds only macro calls, so it is included inside main, after the macros
  // have been defined to print their arguments. Each table entry thus becomes one line of output
  // in the format of listing.
  scratch.write("main.cpp",
                "#include <cstdio>\n"
                "#define VORNIX_TEXT_TABLE_CHARACTER(unicode, braille, isPrimary, name) "
                "std::printf(\"%X %02X %d\\n\", unicode, braille, isPrimary);\n"
                "#define VORNIX_TEXT_TABLE_ALIAS(from, to, name) std::printf(\"alias %X %X\\n\", from, to);\n"
                "int main() {\n"
                "#include \"table.cpp\"\n"
                "}\n");
  const std::string program = scratch.file("main");
  const ProgramResult compiled =
      runInFreshTree(compiler, {"-std=c++20", "-Wall", "-Werror", "-o", program, scratch.file("main.cpp")}, "", 300);
  ASSERT_EQ(compiled.status, 0) << compiled.failure << compiled.standardError;
  const ProgramResult run = runInFreshTree(program, {});
  ASSERT_EQ(run.status, 0) << run.failure << run.standardError;

  OwnedTextTableBuild original = readFile("ttb", scratch.file("Text/wide.ttb"));
  ASSERT_TRUE(original);
  EXPECT_EQ(run.standardOutput, listing(original.get()));
}

TEST(XCompose, LibxkbcommonLoadsItAndKnowsEveryKeysym) {
#ifndef VORNIX_HAVE_XKBCOMMON
  GTEST_SKIP() << "built without libxkbcommon";
#else
  ScratchDirectory scratch;
  scratch.write("Text/wide.ttb", wideTable);
  for (const std::string &source : {nabccTable(), scratch.file("Text/wide.ttb")}) {
    const std::string path = scratch.file("Compose.XCompose");
    ASSERT_EQ(runTtb({source, path}).status, 0);
    const std::string text = readWholeFile(path);

    // The table comes from a buffer, so the library's default include paths are not needed and are
    // left out.
    struct xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    ASSERT_NE(context, nullptr);
    std::string errors;
    // The log function can reach the string only through the context's user data, so the string
    // has to live until the context is released.
    xkb_context_set_user_data(context, &errors);
    xkb_context_set_log_fn(
        context, [](struct xkb_context *context, enum xkb_log_level level, const char *format, va_list arguments) {
          // Larger level numbers are less severe in libxkbcommon, so this drops warnings and
          // everything below them and keeps errors and critical messages.
          if (level > XKB_LOG_LEVEL_ERROR) return;
          char message[512];
          std::vsnprintf(message, sizeof(message), format, arguments);
          static_cast<std::string *>(xkb_context_get_user_data(context))->append(message);
        });
    struct xkb_compose_table *table = xkb_compose_table_new_from_buffer(
        context, text.data(), text.size(), "C", XKB_COMPOSE_FORMAT_TEXT_V1, XKB_COMPOSE_COMPILE_NO_FLAGS);
    // These checks do not stop the test, so the releases below still run after a failure;
    // releasing a null table does nothing.
    EXPECT_NE(table, nullptr) << source;
    EXPECT_EQ(errors, "") << source;
    xkb_compose_table_unref(table);
    xkb_context_unref(context);

    // The names are looked up one by one as well, because warnings about them would not reach the
    // errors string.
    const std::regex keysym("<(braille_[a-z0-9_]+)>");
    unsigned count = 0;
    // The iterators point into text, which must stay unchanged during the loop; the default-made
    // end marks the end of the matches.
    for (std::sregex_iterator match(text.begin(), text.end(), keysym), end; match != end; ++match, ++count) {
      const std::string name = (*match)[1];
      EXPECT_NE(xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS), XKB_KEY_NoSymbol) << name;
    }
    // Without this, a file in which the pattern matched nothing would pass the loop unchecked.
    EXPECT_GT(count, 0u);
  }
#endif
}

TEST(LiblouisData, TablesAreReadWithoutCrashAndCharacterDefinitionsWithoutWarning) {
  const std::filesystem::path directory = "/usr/share/liblouis/tables";
  if (!std::filesystem::is_directory(directory)) GTEST_SKIP() << "liblouis-data is not installed";

  // Tables that use only the character-definition opcodes.
  const std::set<std::string> plain = {"latinLetterDef8Dots.uti", "digits6Dots.uti", "digits8Dots.uti",
                                       "loweredDigits6Dots.uti",  "boxes.ctb",       "unicode-braille.utb"};
  unsigned read = 0;
  for (const auto &entry : std::filesystem::directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename();
    const std::string text = readWholeFile(entry.path());
    if (plain.count(name)) {
      const ReadTable table = readWithFormat("ctb", text, name.c_str());
      EXPECT_TRUE(table.build) << name;
      EXPECT_EQ(table.messages, "") << name;
      ++read;
      continue;
    }

    // The others' many warnings are not looked at.
    if (text.empty()) continue;
    // The cast is sound because the stream is opened for reading only; text has to outlive it.
    FILE *stream = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    ASSERT_NE(stream, nullptr);
    OwnedTextTableBuild build;
    {
      // The capture lasts only for this block, so a failure reported by the check below is not
      // swallowed with the warnings.
      const CapturedStderr ignored;
      build.reset(readLiblouisTable(name.c_str(), stream, nullptr));
    }
    std::fclose(stream);
    // Whatever the reader warned about, it must still return a build.
    EXPECT_TRUE(build) << name;
  }
  // Counts the plain tables that were found, so one that is absent from the directory fails the
  // test instead of going unchecked.
  EXPECT_EQ(read, plain.size());

  OwnedTextTableBuild letters = readFile("ctb", directory / "latinLetterDef8Dots.uti");
  ASSERT_TRUE(letters);
  EXPECT_EQ(dotsIn(letters.get(), 'a'), dotsOf("1"));
  // The capital is the small letter's dot 1 with dot 7 added: 0x01 and 0x40 make 0x41.
  EXPECT_EQ(dotsIn(letters.get(), 'A'), dotsOf("17"));
}

}  // namespace
