/*
 * Checks the character set, locale and Unicode services against fixed values and, where it can,
 * against the C library's own converters. selectCharset changes state shared by the whole process,
 * which the mapping and conversion calls then read, so each test that maps characters first
 * selects the set it needs. Tests that depend on LC_CTYPE hold a CtypeLocale object, which keeps
 * their locale from reaching later tests.
 */
#include "core/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/utf8.h"
#include "tests/support/scratch.h"

namespace {

// Sets LC_CTYPE for one test and puts the previous locale back after it.
class CtypeLocale {
 public:
  // Passing a null name only asks for the current locale. The answer is copied because later
  // setlocale calls may overwrite the returned text.
  CtypeLocale() : saved_(std::setlocale(LC_CTYPE, nullptr)) {}
  ~CtypeLocale() { std::setlocale(LC_CTYPE, saved_.c_str()); }
  // A name that cannot be set gives false and leaves the locale as it was.
  bool set(const char *name) { return std::setlocale(LC_CTYPE, name) != nullptr; }

 private:
  std::string saved_;
};

TEST(SelectCharset, SelectsByNameWithoutRegardToCaseAndRefusesUnknownNames) {
  const char *name = selectCharset("CP850");
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "CP850");
  EXPECT_EQ(mapCharToUnicode(0x9B), 0xF8);  // the cp850 row: cp437 has U+00A2 there

  // The exact name again is not reloaded: a reload would replace the name
  // with a new copy while the old one still exists.
  EXPECT_EQ(selectCharset("CP850"), name);

  // A refused name must leave the selected set in force, both its name and its mappings.
  EXPECT_EQ(selectCharset("cp852"), nullptr);
  EXPECT_EQ(getCharset(), name);
  EXPECT_EQ(mapCharToUnicode(0x9B), 0xF8);

  const char *other = selectCharset("Cp437");
  ASSERT_NE(other, nullptr);
  // The name is kept as the caller spelled it, not changed to a standard form.
  EXPECT_STREQ(getCharset(), "Cp437");
  EXPECT_EQ(mapCharToUnicode(0x9B), 0xA2);
}

TEST(SelectCharset, LoadingANewSetClearsTheOldReverseMap) {
  ASSERT_NE(selectCharset("iso-8859-1"), nullptr);
  // This lookup has to succeed before the switch: it shows that an entry for 0xC0 existed, so the
  // -1 afterwards means that it was cleared.
  EXPECT_EQ(mapUnicodeToChar(0xC0), 0xC0);

  // cp437 has no A grave, and its pages are shared with the ones just used.
  ASSERT_NE(selectCharset("cp437"), nullptr);
  EXPECT_EQ(mapUnicodeToChar(0xC0), -1);
  EXPECT_EQ(mapUnicodeToChar(0xC7), 0x80);
}

TEST(CodePage437, MapsBothWays) {
  ASSERT_NE(selectCharset("cp437"), nullptr);

  // The last two rows lie just outside the range of a byte and give -1. Zero is a valid character
  // that maps to itself, so only a negative result means failure.
  const struct {
    Character local;
    int unicode;
  } toUnicode[] = {{0, 0},       {0x41, 0x41}, {0x80, 0xC7}, {0xB0, 0x2591},
                   {0xE1, 0xDF}, {0xFF, 0xA0}, {0x100, -1},  {-1, -1}};
  for (const auto &test : toUnicode) {
    SCOPED_TRACE(static_cast<int>(test.local));
    EXPECT_EQ(mapCharToUnicode(test.local), test.unicode);
  }

  const struct {
    Character unicode;
    int local;
  } toLocal[] = {
      {0, 0},        {0xC7, 0x80}, {0x2591, 0xB0},
      {0xA0, 0xFF},  {0xC0, -1},   {0x20AC, -1},  // its page exists (U+207F is there), its cell is empty
      {0x4E00, -1},                               // no page at all
      {0x1F600, -1}, {-1, -1},
  };
  for (const auto &test : toLocal) {
    SCOPED_TRACE(static_cast<int>(test.unicode));
    EXPECT_EQ(mapUnicodeToChar(test.unicode), test.local);
  }
}

TEST(CodePage437, ConvertsBetweenLocalCharactersAndUtf8) {
  ASSERT_NE(selectCharset("cp437"), nullptr);
  char buffer[UTF8_SIZE];

  // The result counts the bytes without the terminator, and 0 means that the character has no
  // mapping.
  EXPECT_EQ(convertCharacterToUtf8(0xB0, buffer), 3u);
  EXPECT_STREQ(buffer, "\xE2\x96\x91");
  EXPECT_EQ(convertCharacterToUtf8(0x82, buffer), 2u);
  EXPECT_STREQ(buffer, "\xC3\xA9");
  EXPECT_EQ(convertCharacterToUtf8(0x100, buffer), 0u);

  // The last two cases fail for different reasons: the euro sign is valid UTF-8 but not in this
  // set, while 0xC3 followed by 'A' is malformed.
  const struct {
    std::string text;
    int local;
  } cases[] = {{"A", 0x41}, {"\xE2\x96\x91", 0xB0}, {"\xE2\x82\xAC", -1}, {"\xC3\x41", -1}};
  for (const auto &test : cases) {
    SCOPED_TRACE(test.text);
    const char *text = test.text.c_str();
    int remaining = UTF8_SIZE;
    EXPECT_EQ(convertUtf8ToCharacter(&text, &remaining), test.local);
  }
}

// The built-in pages against the C library's converters, byte by byte; every
// byte must also find its way back through the reverse map.
TEST(CodePages, AgreeWithIconvAndInvertThroughTheReverseMap) {
  // Counts the sets that iconv could open. The round trip through the reverse map is tested for
  // every set, even when there is no converter to compare with.
  int checked = 0;

  for (const char *name : {"ISO-8859-1", "CP437", "CP850"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(selectCharset(name), nullptr);

    for (int byte = 0; byte <= 0xFF; byte += 1) {
      int unicode = mapCharToUnicode(byte);
      ASSERT_GE(unicode, 0) << byte;
      // This holds only if no two bytes share a character, since the reverse map can name just one
      // of them.
      EXPECT_EQ(mapUnicodeToChar(unicode), byte);
    }

    // "WCHAR_T" asks for the platform's own wchar_t form, so the output can be compared directly
    // as a number.
    iconv_t converter = iconv_open("WCHAR_T", name);
    if (converter == reinterpret_cast<iconv_t>(-1)) continue;

    for (int byte = 0; byte <= 0xFF; byte += 1) {
      char input = static_cast<char>(byte);
      wchar_t output = 0;
      // iconv moves these pointers and lowers the counts, so they are set up afresh for each byte.
      char *in = &input;
      char *out = reinterpret_cast<char *>(&output);
      size_t inLeft = 1, outLeft = sizeof(output);

      ASSERT_NE(iconv(converter, &in, &inLeft, &out, &outLeft), static_cast<size_t>(-1)) << byte;
      EXPECT_EQ(mapCharToUnicode(byte), output) << "byte " << byte;
    }

    iconv_close(converter);
    checked += 1;
  }

  if (!checked) GTEST_SKIP() << "iconv knows none of the code pages";
}

TEST(DefaultCharset, IsCodePage437UnlessTheLocaleNamesABuiltInSet) {
  CtypeLocale locale;

  // The codesets of these locales are not among the built-in sets, so the fallback applies.
  for (const char *name : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(locale.set(name));
    EXPECT_STREQ(getDefaultCharset(), "CP437");
  }
}

TEST(DefaultCharset, FollowsALocaleWhoseCodesetIsABuiltInSet) {
  ScratchDirectory scratch;
  // Builds a locale with the codeset IBM850 inside the scratch directory, as systems rarely have
  // one installed. The test is skipped where this fails.
  std::string command = "localedef -i en_US -f IBM850 " + scratch.file("en_US.IBM850") + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "cannot make a locale";

  const char *savedPath = std::getenv("LOCPATH");
  // The value is copied because setenv may invalidate the pointer from getenv. Afterwards the
  // pointer only tells whether the variable was set at all.
  std::string saved = savedPath ? savedPath : "";
  setenv("LOCPATH", scratch.path().c_str(), 1);

  {
    // The inner scope puts the old locale back before LOCPATH is restored and before the scratch
    // directory is removed.
    CtypeLocale locale;
    if (locale.set("en_US.IBM850")) {
      EXPECT_STREQ(getDefaultCharset(), "CP850");
      EXPECT_TRUE(loadCharset(getDefaultCharset()));
    } else {
      ADD_FAILURE() << "the made locale cannot be set";
    }
  }

  if (savedPath) {
    setenv("LOCPATH", saved.c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
}

TEST(WideCharsetName, NamesTheCharacterTypeAndIsKept) {
  const char *name = getWideCharsetName();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "UCS-4LE");
  // The same pointer comes back, so callers need not copy or free the name.
  EXPECT_EQ(getWideCharsetName(), name);
}

TEST(LockCharset, FailsWithoutALock) {
  EXPECT_FALSE(lockCharset(0));
  unlockCharset();
}

TEST(Locale, ReportsTheCtypeLocale) {
  CtypeLocale locale;
  ASSERT_TRUE(locale.set("C.UTF-8"));

  char *name = queryLocaleName();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "C.UTF-8");
  EXPECT_FALSE(isPlainCLocale(name));
  // The name belongs to the caller and is released with free.
  std::free(name);

  EXPECT_TRUE(isPlainCLocale("C"));
  EXPECT_TRUE(isPlainCLocale("POSIX"));
  EXPECT_FALSE(isPlainCLocale("c"));
  EXPECT_FALSE(isPlainCLocale(""));
}

TEST(ConvertTextToCharacters, DecodesUtf8WithinTheBuffer) {
  // Four characters of one, two, three and four bytes, so counts in characters and in bytes cannot
  // be confused.
  const char *text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  Character buffer[6];

  // The fill shows how far a call writes. Here four characters and a terminator fit into the six
  // places.
  std::wmemset(buffer, L'#', 6);
  EXPECT_EQ(convertTextToCharacters(buffer, text, 6), 4u);
  EXPECT_EQ(std::wstring(buffer), L"a\u00E9\u20AC\U0001F600");

  // Full: no terminator.
  std::wmemset(buffer, L'#', 6);
  EXPECT_EQ(convertTextToCharacters(buffer, text, 2), 2u);
  EXPECT_EQ(std::wstring(buffer, 3), L"a\u00E9#");

  // With no buffer and no room, the call only counts.
  EXPECT_EQ(convertTextToCharacters(nullptr, text, 0), 4u);
  EXPECT_EQ(countTextCharacters(text), 4u);
  // Counting ends at the malformed sequence: the 'A' behind 0xC3 is not counted.
  EXPECT_EQ(countTextCharacters("ab\xC3\x41"), 2u);
  EXPECT_EQ(countTextCharacters(""), 0u);
}

TEST(CharacterWidth, FollowsTheLatin1RuleThenTheLocale) {
  CtypeLocale locale;
  ASSERT_TRUE(locale.set("C.UTF-8"));

  // Control characters give -1, except for the null character, which gives 0. A combining accent
  // takes no column, and a Chinese character or an emoji takes two. Values beyond U+10FFFF have no
  // width.
  const struct {
    Character character;
    int width;
  } cases[] = {
      {0x00, 0},      {0x1B, -1},
      {0x41, 1},      {0x7F, -1},
      {0x85, -1},     {0xA0, 1},
      {0xE9, 1},      {0x0301, 0},
      {0x2591, 1},    {0x2800, 1},
      {0x4E00, 2},    {0x1F600, 2},
      {0x110000, -1}, {static_cast<Character>(-1), -1},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(static_cast<int>(test.character));
    EXPECT_EQ(getCharacterWidth(test.character), test.width);
  }
}

TEST(UnicodeServices, BraillePatternsAndNames) {
  for (Character character : {0x2800, 0x2841, 0x28FF})
    EXPECT_TRUE(isBraillePatternCharacter(character)) << static_cast<int>(character);
  // 0x12800 has the same low 16 bits as 0x2800, so a check that drops the upper bits would wrongly
  // accept it.
  for (Character character : {0x00, 0x28, 0x27FF, 0x2900, 0x12800})
    EXPECT_FALSE(isBraillePatternCharacter(character)) << static_cast<int>(character);

  char buffer[8] = "x";
  // Neither direction finds a name, even for a plain letter; the lookups report this as a length
  // of 0 and as false.
  EXPECT_EQ(lookupCharacterName(L'A', buffer, sizeof(buffer)), 0u);
  Character found = 0;
  EXPECT_FALSE(findCharacterByName(&found, "LATIN CAPITAL LETTER A"));
}

// The default accept of 0 refuses every character but the null character, so the count then shows
// how many offers are made in total.
struct Offers {
  int count = 0;
  Character accept = 0;
  Character last = 0;
};

int offer(Character character, void *data) {
  Offers &offers = *static_cast<Offers *>(data);
  offers.count += 1;
  offers.last = character;
  return character == offers.accept;
}

// A refused 'x' is offered three times in all, ending with 'x' itself, while an accepted one stops
// the search after the first offer. A braille pattern is not offered even once, although this
// callback would have accepted it.
TEST(TryCharacterAlternatives, OffersTheCharacterThenEachFallback) {
  Offers refused;
  EXPECT_FALSE(tryCharacterAlternatives(L'x', offer, &refused));
  EXPECT_EQ(refused.count, 3);
  EXPECT_EQ(refused.last, L'x');

  Offers accepted{0, L'x'};
  EXPECT_TRUE(tryCharacterAlternatives(L'x', offer, &accepted));
  EXPECT_EQ(accepted.count, 1);

  Offers pattern{0, 0x2801};
  EXPECT_FALSE(tryCharacterAlternatives(0x2801, offer, &pattern));
  EXPECT_EQ(pattern.count, 0);
}

}  // namespace
