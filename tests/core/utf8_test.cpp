/*
 * Checks decoding, encoding, counting and writing of UTF-8, for single characters and whole texts.
 * Tables pin down how far each decoder moves its pointer on good and bad bytes, and a randomised
 * test holds the text decoder and the counter to the results of the single-character decoder.
 * Writers are checked through the bytes that reach a scratch file and the messages that reach
 * standard error.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "tests/support/captured_stream.h"
#include "tests/support/scratch.h"

namespace {

// One call of the decoder: value is the character, '?' or -1, and consumed is how far both the
// pointer and the count must move.
struct DecodeCase {
  const char *what;
  std::string bytes;
  int remaining;  // -1: the whole input, terminator included
  int value;
  size_t consumed;
};

TEST(DecodeUtf8Character, DecodesRefusesAndConsumesAsSpecified) {
  using namespace std::string_literals;
  // A complete sequence for a value that is not allowed gives '?', a malformed one gives -1. An
  // interrupted sequence consumes the bytes before the interruption, so the next character is not
  // lost. Stray continuation bytes are consumed together with what precedes them: 41 80 is refused
  // as a whole and takes 2 bytes.
  const DecodeCase cases[] = {
      {"ASCII", "A", -1, 0x41, 1},
      {"two bytes", "\xC3\xA9", -1, 0xE9, 2},
      {"three bytes", "\xE2\x82\xAC", -1, 0x20AC, 3},
      {"four bytes", "\xF0\x9F\x98\x80", -1, 0x1F600, 4},
      {"largest code point", "\xF4\x8F\xBF\xBF", -1, 0x10FFFF, 4},
      {"surrogate", "\xED\xA0\x80", -1, '?', 3},
      {"above U+10FFFF", "\xF4\x90\x80\x80", -1, '?', 4},
      {"five bytes", "\xF8\x88\x80\x80\x80", -1, '?', 5},
      {"overlong two bytes", "\xC0\x80", -1, -1, 2},
      {"overlong three bytes", "\xE0\x80\x80", -1, -1, 3},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", -1, -1, 4},
      {"cut short by the count", "\xE2\x82\xAC", 2, -1, 2},
      {"cut short by the terminator", "\xE2\x82", -1, -1, 2},
      {"interrupted by ASCII", "\xC3\x41", -1, -1, 1},
      {"interrupted by a lead byte", "\xC3\xC3\xA9", -1, -1, 1},
      {"stray continuation", "\x80", -1, -1, 1},
      {"stray continuations together", "\x80\x80\x41", -1, -1, 2},
      {"trailing continuation", "\x41\x80", -1, -1, 2},
      {"trailing continuation after a sequence", "\xC3\xA9\xA9\x41", -1, -1, 3},
      {"FE", "\xFE", -1, -1, 1},
      {"FF with a continuation", "\xFF\x80", -1, -1, 2},
      {"nothing remaining", "A", 0, -1, 0},
      {"the terminator itself", ""s, -1, 0, 1},
  };

  for (const DecodeCase &test : cases) {
    SCOPED_TRACE(test.what);
    const char *text = test.bytes.c_str();
    // Adding 1 counts the terminator, so "A" starts with 2 remaining. That lets the decoder meet
    // the 0 byte and stop a sequence there.
    int remaining = test.remaining < 0 ? static_cast<int>(test.bytes.size() + 1) : test.remaining;
    int before = remaining;

    EXPECT_EQ(decodeUtf8Character(&text, &remaining), test.value);
    EXPECT_EQ(static_cast<size_t>(text - test.bytes.c_str()), test.consumed);
    // The pointer and the count must move by the same amount, or a caller's loop would run past
    // its text.
    EXPECT_EQ(static_cast<size_t>(before - remaining), test.consumed);
  }
}

TEST(EncodeUtf8Character, WritesTheShortestFormAndATerminator) {
  const struct {
    unsigned long value;
    std::string bytes;
  } cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x2591, "\xE2\x96\x91"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
      {0x80000000, ""},  // no form fits the buffer
  };

  // The values sit on both sides of the changes in length: 7F takes one byte and 80 two, 7FF two
  // and 800 three. The encoder also accepts values above 10FFFF, up to six bytes.
  for (const auto &test : cases) {
    SCOPED_TRACE(test.value);
    char buffer[UTF8_SIZE + 1];
    // Filled with a nonzero byte so that a missing terminator cannot pass by chance.
    std::memset(buffer, 0x55, sizeof(buffer));

    size_t count = encodeUtf8Character(test.value, buffer);
    EXPECT_EQ(std::string(buffer, count), test.bytes);
    EXPECT_EQ(buffer[count], 0);
  }
}

TEST(EncodeUtf8Character, EveryCodePointSurvivesTheRoundTrip) {
  for (unsigned long value = 1; value <= 0x10FFFF; value += 1) {
    // Surrogates are left out because they decode to '?' and cannot come back as themselves.
    if (value >= 0xD800 && value <= 0xDFFF) continue;

    char buffer[UTF8_SIZE];
    size_t count = encodeUtf8Character(value, buffer);
    const char *text = buffer;
    // Offers the whole buffer, not just the encoded bytes, so the decoder must find the end of the
    // sequence itself.
    int remaining = UTF8_SIZE;

    int decoded = decodeUtf8Character(&text, &remaining);
    // A plain comparison with FAIL ends the test at the first mismatch instead of reporting up to
    // a million.
    if (decoded != static_cast<int>(value) || text != buffer + count) {
      FAIL() << std::hex << "U+" << value << " came back as " << decoded;
    }
  }
}

TEST(CountUtf8Characters, CountsUpToTheEndOrTheFirstInvalidSequence) {
  EXPECT_EQ(countUtf8Characters(""), 0u);
  EXPECT_EQ(countUtf8Characters("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"), 5u);
  EXPECT_EQ(countUtf8Characters("ab\xC3"), 2u);
  EXPECT_EQ(countUtf8Characters("ab\x80 cd"), 1u);  // the b takes the stray byte with it
}

// One call of the text decoder. The room counts characters, the terminator among them, while
// stopped counts bytes.
struct TextCase {
  const char *what;
  std::string text;
  size_t room;
  std::wstring stored;  // before the terminating 0 character
  size_t stopped;       // offset of the text pointer afterwards
};

TEST(DecodeUtf8Text, StopsAtTheEndAnInvalidSequenceOrTheRoom) {
  const TextCase cases[] = {
      {"whole text", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 10, L"a\u00E9\u20AC\U0001F600", 10},
      {"room for the terminator only", "abc", 1, L"", 0},
      {"room runs out", "abcd", 3, L"ab", 2},
      {"room runs out after a sequence", "\xC3\xA9\xC3\xA9", 2, L"\u00E9", 2},
      {"surrogate kept as ?", "a\xED\xA0\x80z", 10, L"a?z", 5},
      {"interrupted sequence", "ab\xC3\x41", 10, L"ab", 2},
      {"cut short by the terminator", "ab\xE2\x82", 10, L"ab", 2},
      {"overlong", "ab\xC0\x80", 10, L"ab", 2},
      {"stray continuation after ASCII", "ab\x80", 10, L"a", 1},
      {"stray continuation after a sequence", "a\xC3\xA9\x80z", 10, L"a", 1},
      {"room runs out before a stray continuation", "ab\x80", 3, L"a", 1},
  };

  // Room 3 holds two characters and the terminator, so "abcd" stops at offset 2. In the last case
  // b would fit, but a stray byte follows and makes it part of an invalid sequence, so decoding
  // stops before it at offset 1.
  for (const TextCase &test : cases) {
    SCOPED_TRACE(test.what);
    Character buffer[16];
    // The filler shows any store beyond the terminator: the character after it must still be #
    // below.
    std::wmemset(buffer, L'#', 16);
    const char *text = test.text.c_str();
    Character *output = buffer;

    decodeUtf8Text(&text, &output, test.room);
    // The output pointer is left on the terminator, so the range from the buffer to it is the
    // stored text.
    EXPECT_EQ(std::wstring(buffer, output), test.stored);
    EXPECT_EQ(*output, 0);
    EXPECT_EQ(output[1], L'#');
    EXPECT_EQ(static_cast<size_t>(text - test.text.c_str()), test.stopped);
  }
}

// The text decoders take shortcuts for well-formed text; whatever the bytes,
// they must stop where decoding one character at a time would stop.
TEST(DecodeUtf8Text, AgreesWithDecodingOneCharacterAtATime) {
  // Lead bytes, continuation bytes and values near the edges of their ranges make broken sequences
  // frequent. The 0 byte ends some texts early.
  const unsigned char alphabet[] = {0x41, 0x7F, 0x80, 0x9F, 0xBF, 0xC0, 0xC2, 0xC3, 0xDF, 0xE0, 0xE2, 0xED,
                                    0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFC, 0xFE, 0xFF, 0xA0, 0x90, 0x8F, 0x00};
  // A fixed seed gives the same texts in every run, so a failure can be repeated.
  std::mt19937 random(7);

  for (int round = 0; round < 200000; round += 1) {
    std::string text;
    size_t size = random() % 12;
    for (size_t index = 0; index < size; index += 1) text += static_cast<char>(alphabet[random() % sizeof(alphabet)]);
    // At most 13, so the output with its terminator fits the buffer of 16.
    size_t room = random() % 14;

    std::wstring expected;
    const char *expectedEnd = text.c_str();
    // Room is tested first because 0 - 1 would wrap to a huge unsigned value. One place is kept
    // for the terminator.
    while (room && expected.size() < room - 1 && *expectedEnd) {
      const char *start = expectedEnd;
      int remaining = UTF8_SIZE;
      int character = decodeUtf8Character(&expectedEnd, &remaining);
      if (character < 0) {
        // The single-character decoder has moved past the bad bytes, but the text decoder must
        // stop in front of them.
        expectedEnd = start;
        break;
      }
      expected += static_cast<Character>(character);
    }

    Character buffer[16];
    Character *output = buffer;
    const char *end = text.c_str();
    decodeUtf8Text(&end, &output, room);

    // Lists the bytes as decimal numbers, since invalid text would be unreadable in a failure
    // message.
    std::string bytes;
    for (unsigned char byte : text) bytes += std::to_string(byte) + " ";
    ASSERT_EQ(std::wstring(buffer, output), expected) << bytes << "room " << room;
    ASSERT_EQ(end, expectedEnd) << bytes << "room " << room;
    if (room) {
      ASSERT_EQ(*output, 0);
    }

    // Counting follows the same rule without a limit on room: it ends at the terminator or the
    // first refused sequence.
    size_t count = 0;
    for (const char *next = text.c_str(); *next; count += 1) {
      int remaining = UTF8_SIZE;
      if (decodeUtf8Character(&next, &remaining) < 0) break;
    }
    ASSERT_EQ(countUtf8Characters(text.c_str()), count) << bytes;
  }
}

TEST(DecodeUtf8Text, NoRoomStoresNothing) {
  Character buffer[2] = {L'#', L'#'};
  const char *text = "abc";
  Character *output = buffer;

  // With room 0 not even a terminator may be stored, so neither pointer moves.
  decodeUtf8Text(&text, &output, 0);
  EXPECT_EQ(output, buffer);
  EXPECT_EQ(buffer[0], L'#');
  EXPECT_EQ(*text, 'a');
}

TEST(MakeUtf8FromCharacters, EncodesEachCharacterAndReportsTheLength) {
  const Character characters[] = {L'a', 0xE9, 0x20AC, 0x1F600, static_cast<Character>(-1), L'z'};
  size_t length = 0;

  char *text = makeUtf8FromCharacters(characters, 6, &length);
  ASSERT_NE(text, nullptr);
  // The unencodable character becomes a blank.
  EXPECT_STREQ(text, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 z");
  // The lengths 1, 2, 3, 4, 1 and 1 add up to 12 bytes, without the terminator.
  EXPECT_EQ(length, std::strlen(text));
  std::free(text);

  // The length pointer may be null, and no characters still give an allocated string to free.
  text = makeUtf8FromCharacters(characters, 0, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  std::free(text);
}

class WriteUtf8 : public ::testing::Test {
 protected:
  // Must be declared before path, whose initialiser uses it: members are initialised in this
  // order.
  ScratchDirectory scratch;
  std::string path = scratch.file("out.txt");
};

TEST_F(WriteUtf8, WritesEachCharacterInUtf8) {
  FILE *stream = std::fopen(path.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  const Character characters[] = {L'a', 0xE9, 0x2801, 0x1F600};

  EXPECT_TRUE(writeCharacterUtf8(stream, L'<'));
  EXPECT_TRUE(writeUtf8Characters(stream, characters, 4));
  // Closing flushes the buffered bytes, so it has to come before the file is read back.
  std::fclose(stream);
  EXPECT_EQ(readWholeFile(path), "<a\xC3\xA9\xE2\xA0\x81\xF0\x9F\x98\x80");
}

TEST_F(WriteUtf8, StopsAtAnUnencodableCharacter) {
  FILE *stream = std::fopen(path.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  const Character characters[] = {L'a', static_cast<Character>(0x80000000u), L'b'};

  CapturedStderr captured;
  EXPECT_FALSE(writeUtf8Characters(stream, characters, 3));
  std::string log = captured.take();
  std::fclose(stream);

  // What was written before the bad character stays, and nothing after it is written.
  EXPECT_EQ(readWholeFile(path), "a");
  EXPECT_NE(log.find("invalid Unicode character"), std::string::npos) << log;
}

TEST_F(WriteUtf8, ReportsAFailedWrite) {
  // On Linux /dev/full can be opened, but each write to it fails with ENOSPC.
  FILE *stream = std::fopen("/dev/full", "w");
  ASSERT_NE(stream, nullptr);
  std::setvbuf(stream, nullptr, _IONBF, 0);  // so that the write itself fails

  CapturedStderr captured;
  EXPECT_FALSE(writeCharacterUtf8(stream, 0xE9));
  std::string log = captured.take();
  std::fclose(stream);

  EXPECT_NE(log.find("fwrite error"), std::string::npos) << log;
  EXPECT_NE(log.find(std::strerror(ENOSPC)), std::string::npos) << log;
}

}  // namespace
