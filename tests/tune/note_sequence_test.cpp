// The note-sequence parser: elements made from lines, settings carried from
// line to line, and the message of each syntax error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/wait.h>

#include "tests/support/address_limit.h"
#include "tune/note_sequence.h"
#include "tune/notes.h"

namespace {

// Feeds lines to the note-sequence parser and compares the tones it appends with expected notes
// and durations. The fixture owns one parser: parse() hands it lines in turn, elements() turns the
// appended frequencies back into note numbers, notes() drops the silences, and failure() returns
// the message logged for a bad line. Settings and tones pile up in the parser, so the tables of
// cases reset it before each case.
struct Element {
  int note;  // 0 for silence
  int duration;
  bool operator==(const Element &) const = default;
};

std::ostream &operator<<(std::ostream &stream, const Element &element) {
  return stream << "{" << element.note << ", " << element.duration << "}";
}

class TuneParserTest : public testing::Test {
 protected:
  void SetUp() override {
    initializeTuneParser(&parser_);
    parser_.source = "test";
  }
  void TearDown() override { resetTuneParser(&parser_); }

  // Parses the lines, numbered from 1; false at the first that fails.
  bool parse(const std::vector<std::string> &lines) {
    for (const std::string &line : lines) {
      // Counted before the call, so that an error in the first line is reported as test[1].
      parser_.line += 1;
      if (!parseTuneLine(&parser_, line.c_str())) return false;
    }
    return true;
  }

  // The elements as notes, each frequency matched back to its note.
  std::vector<Element> elements() const {
    std::vector<Element> result;
    for (unsigned index = 0; index < parser_.count; index += 1) {
      const ToneElement &element = parser_.elements[index];
      const int note = element.frequency == 0.0f ? 0 : getNearestNote(element.frequency);
      if (note) {
        // Compared exactly: a frequency merely close to a note would map to the same note above
        // and hide the difference.
        EXPECT_EQ(element.frequency, getNoteFrequency(static_cast<uint8_t>(note)));
      }
      result.push_back({note, element.duration});
    }
    return result;
  }

  // The sounding notes only.
  std::vector<int> notes() const {
    std::vector<int> result;
    for (const Element &element : elements()) {
      if (element.note) result.push_back(element.note);
    }
    return result;
  }

  // The message logged for a line that must fail.
  std::string failure(const std::string &line) {
    testing::internal::CaptureStderr();
    const bool parsed = parse({line});
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(parsed) << line;
    EXPECT_EQ(parser_.status, TUNE_STATUS_SYNTAX) << line;
    // Drops whatever the logger puts before the source name, so that the message can be compared
    // whole.
    const std::string::size_type start = log.find("test[");
    if (start != std::string::npos) log.erase(0, start);
    if (!log.empty() && log.back() == '\n') log.pop_back();
    return log;
  }

  TuneParser parser_;
};

// A beat lasts 500 ms at first. Of this 80 percent sounds and the rest is a silent element of its
// own: 400 + 100. Note 60 is the C of octave 5, as 5 * 12 = 60.
TEST_F(TuneParserTest, FirstNoteWithInitialSettings) {
  ASSERT_TRUE(parse({"c"}));
  ASSERT_EQ(parser_.count, 2u);
  EXPECT_NEAR(parser_.elements[0].frequency, 261.626f, 0.001f);
  EXPECT_EQ(parser_.elements[0].duration, 400);
  EXPECT_EQ(parser_.elements[1].frequency, 0.0f);
  EXPECT_EQ(parser_.elements[1].duration, 100);
  EXPECT_EQ(parser_.note.value, 60);
  EXPECT_EQ(parser_.octave.value, 5);
}

// With p100 no silent part follows a note. From the initial 500 ms beat, c/2. is 250 plus half of
// that, 375, and c@300.. is 300 + 150 + 75 = 525. The d after it gets 300: the length carries
// over, the dots do not. t240 gives 60000 / 240 = 250. With p1, c@50 sounds for under 1 ms, which
// is cut to 0 and left out.
TEST_F(TuneParserTest, Lengths) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<Element> expected;
  } cases[] = {
      {{"t60 c"}, {{60, 800}, {0, 200}}},
      // c*2 sets the default for the notes after it.
      {{"c*2 d"}, {{60, 800}, {0, 200}, {62, 800}, {0, 200}}},
      {{"p100 c/2."}, {{60, 375}}},
      {{"p100 c@300"}, {{60, 300}}},
      {{"p100 c@300.. d"}, {{60, 525}, {62, 300}}},
      {{"p100 c*3/4"}, {{60, 375}}},
      // The tempo resets the default length to one beat.
      {{"p100 c@300", "t240 d"}, {{60, 300}, {62, 250}}},
      {{"r*2 c@10"}, {{0, 1000}, {60, 8}, {0, 2}}},
      // Parts of length 0 add nothing.
      {{"p1 c@50"}, {{0, 50}}},
      {{"p100 c4e*2g"}, {{48, 500}, {52, 1000}, {55, 1000}}},
  };
  for (const Case &test : cases) {
    resetTuneParser(&parser_);
    ASSERT_TRUE(parse(test.lines)) << test.lines[0];
    EXPECT_EQ(elements(), test.expected) << test.lines[0];
  }
}

// A letter without an octave number may move to a neighbouring octave: after c5, a is 57 rather
// than 69, yet g is 67 although 55 is nearer. A written accidental replaces the key's: under kd, f
// is 66, f= is 65 and f- is 64. A count works like a name, so k2+ and k++ sharpen f and c just as
// kd does. In kc2- the letters tested fall by two semitones, b from 71 to 69.
TEST_F(TuneParserTest, Pitches) {
  struct Case {
    std::string line;
    std::vector<int> expected;
  } cases[] = {
      {"c5 a", {60, 57}},
      {"c5 g", {60, 67}},
      {"c5 b c", {60, 59, 60}},
      {"a5", {69}},
      {"n69 n1 n127", {69, 1, 127}},
      {"c+ c++ c- c=", {61, 62, 59, 60}},
      {"r c", {60}},
      {"c0+", {1}},
      {"kd f f= f- c g", {66, 65, 64, 61, 67}},
      {"kd n66", {66}},
      {"kb- b e a", {70, 63, 69}},
      {"kc+ c f b", {61, 66, 72}},
      {"kaminor f c", {65, 60}},
      {"k3- b e a d", {70, 63, 68, 62}},
      {"k++ f c g", {66, 61, 67}},
      {"kf c b", {60, 58}},
      {"kamaj c", {61}},
      {"k2+ f c g", {66, 61, 67}},
      {"kc2- b e a", {69, 62, 67}},
      {"kcdorian b e", {70, 63}},
      {"kd k c", {60}},
      {"c # d", {60}},
      {"# c d e", {}},
      {"", {}},
      {" \t\r\n", {}},
  };
  for (const Case &test : cases) {
    resetTuneParser(&parser_);
    ASSERT_TRUE(parse({test.line})) << test.line;
    EXPECT_EQ(notes(), test.expected) << test.line;
  }
}

// One beat at t60 is 1000 ms, halved by p50. The later lines keep this and the key, so f is 66,
// and d after c6 stays in octave 6 as 74.
TEST_F(TuneParserTest, SettingsCarryAcrossLines) {
  ASSERT_TRUE(parse({"kd t60 p50", "f", "c6", "d"}));
  EXPECT_EQ(elements(), (std::vector<Element>{{66, 500}, {0, 500}, {73, 500}, {0, 500}, {74, 500}, {0, 500}}));
}

// A message quotes just the part that failed: x for cdx, but the whole of c11 for a bad number. A
// number with too many digits must be reported as invalid, not wrapped into range, and the two
// bytes of a non-ASCII character are quoted together.
TEST_F(TuneParserTest, SyntaxErrors) {
  struct Case {
    std::string line;
    std::string message;
  } cases[] = {
      {"n0", "test[1]: invalid MIDI note number: n0"},
      {"n", "test[1]: missing MIDI note number: n"},
      {"n128", "test[1]: invalid MIDI note number: n128"},
      {"c11", "test[1]: invalid octave number: c11"},
      {"b10+", "test[1]: note too high: b10+"},
      {"c0-", "test[1]: note too low: c0-"},
      {"kcm", "test[1]: ambiguous mode: kcm"},
      {"kcx", "test[1]: unrecognized mode: kcx"},
      {"kcM", "test[1]: unrecognized mode: kcM"},
      {"kx", "test[1]: extra data: kx"},
      {"k2", "test[1]: accidental not specified: k2"},
      {"k12+", "test[1]: invalid accidental count: k12+"},
      {"k+-", "test[1]: extra data: k+-"},
      {"C", "test[1]: extra data: C"},
      {"c d x e", "test[1]: extra data: x"},
      {"cdx", "test[1]: extra data: x"},
      {"r+", "test[1]: extra data: +"},
      {"p", "test[1]: missing percentage: p"},
      {"p0", "test[1]: invalid percentage: p0"},
      {"p101", "test[1]: invalid percentage: p101"},
      {"t39", "test[1]: invalid tempo: t39"},
      {"t256", "test[1]: invalid tempo: t256"},
      {"t", "test[1]: missing tempo: t"},
      {"t100x", "test[1]: extra data: t100x"},
      {"t99999999999999999999", "test[1]: invalid tempo: t99999999999999999999"},
      {"c@99999999999999999999", "test[1]: invalid note duration: c@99999999999999999999"},
      {"c@0", "test[1]: invalid note duration: c@0"},
      {"c@65536", "test[1]: invalid note duration: c@65536"},
      {"c@", "test[1]: missing note duration: c@"},
      {"c*", "test[1]: missing duration multiplier: c*"},
      {"c*17", "test[1]: invalid duration multiplier: c*17"},
      {"c/129", "test[1]: invalid duration divisor: c/129"},
      {"c/0", "test[1]: invalid duration divisor: c/0"},
      // 256 keys' worth of sharps: far too high, not wrapped round to none.
      {"k" + std::string(7 * 256, '+') + " c", "test[1]: note too high: c"},
      {"c\x01", "test[1]: extra data: \x01"},
      {"\x7f", "test[1]: extra data: \x7f"},
      {"c\xc3\xa9", "test[1]: extra data: \xc3\xa9"},
  };
  for (const Case &test : cases) {
    resetTuneParser(&parser_);
    parser_.source = "test";
    EXPECT_EQ(failure(test.line), test.message) << test.line;
  }
}

TEST_F(TuneParserTest, ErrorStopsTheLine) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(parse({"c x d"}));
  testing::internal::GetCapturedStderr();
  // The c before the error stays in the list; the d after it is not parsed.
  EXPECT_EQ(notes(), std::vector<int>{60});
}

TEST_F(TuneParserTest, LongLine) {
  std::string line;
  while (line.size() < 1000000) line += "c e g e ";
  ASSERT_TRUE(parse({line}));
  // Two characters make one note and each note two elements, sound and silence, so the count
  // equals the line's length.
  EXPECT_EQ(parser_.count, 2 * (line.size() / 2));
  ASSERT_TRUE(finishTune(&parser_));
  EXPECT_EQ(parser_.elements[parser_.count - 1].duration, 0);

  std::string bad(1000000, 'c');
  bad += 'X';
  testing::internal::CaptureStderr();
  EXPECT_FALSE(parse({bad}));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("extra data: X"), std::string::npos);
}

TEST_F(TuneParserTest, FinishAppendsTerminator) {
  ASSERT_TRUE(finishTune(&parser_));
  ASSERT_EQ(parser_.count, 1u);
  // A duration of 0 ends a list, so even an empty tune holds one element.
  EXPECT_EQ(parser_.elements[0].duration, 0);
  EXPECT_EQ(parser_.elements[0].frequency, 0.0f);
}

TEST_F(TuneParserTest, NoMemoryStopsParsing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#else
  // 4 MiB of text is 2 Mi notes, whose elements need 32 MiB, more than the 24 MiB limit.
  std::string line;
  while (line.size() < (4u << 20)) line += "c ";
  // The line's copy fits; the elements, 16 bytes for each note, do not.
  const int status = runUnderAddressLimit(24u << 20, [&] {
    TuneParser parser;
    initializeTuneParser(&parser);
    const bool parsed = parseTuneLine(&parser, line.c_str());
    // A complete parse would leave as many elements as the line has characters, so a smaller count
    // shows that it stopped early.
    const bool stopped = !parsed && parser.status == TUNE_STATUS_MEMORY && parser.count < line.size();
    resetTuneParser(&parser);
    return stopped ? 0 : 1;
  });
  // The lambda's result comes back as an exit status; a crash would show up as a signal instead.
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
