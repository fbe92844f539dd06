// The note frequency table and the nearest-note search.
#include <gtest/gtest.h>

#include <cmath>

#include "tune/midi_instruments.h"
#include "tune/notes.h"

namespace {

// Checks the note table against the equal-temperament formula, then the search that maps a
// frequency back to a note, then the MIDI instrument names. Note 69 is 440 Hz and twelve notes
// double the frequency; note 0 has frequency 0.
TEST(TuneNotes, TableFollowsEqualTemperament) {
  EXPECT_EQ(getNoteMillihertz(0), 0u);
  for (int note = 1; note <= 127; note += 1) {
    const long expected = std::lround(440000.0 * std::pow(2.0, (note - 69) / 12.0));
    EXPECT_EQ(getNoteMillihertz(static_cast<uint8_t>(note)), static_cast<uint32_t>(expected)) << note;
  }
  EXPECT_EQ(getNoteMillihertz(60), 261626u);
  EXPECT_EQ(getNoteMillihertz(69), 440000u);
  // Notes above 127 are held to the top of the table.
  EXPECT_EQ(getNoteMillihertz(200), getNoteMillihertz(127));
  // Whole hertz are cut, not rounded: 261.626 gives 261.
  EXPECT_EQ(getNoteHertz(60), 261u);
  EXPECT_FLOAT_EQ(getNoteFrequency(127), 12543.854f);
  EXPECT_EQ(getLowestNote(), 1);
  EXPECT_EQ(getHighestNote(), 127);
}

TEST(TuneNotes, NearestNote) {
  EXPECT_EQ(getNearestNote(0.0f), 0);
  EXPECT_EQ(getNearestNote(440.0f), 69);
  EXPECT_EQ(getNearestNote(5.0f), 1);
  EXPECT_EQ(getNearestNote(8.662f), 1);
  EXPECT_EQ(getNearestNote(20000.0f), 127);
  // The middle between notes 69 and 70 lies near 453.1 Hz, so 450 goes down and 460 goes up.
  EXPECT_EQ(getNearestNote(450.0f), 69);
  EXPECT_EQ(getNearestNote(460.0f), 70);
  for (int note = 1; note <= 127; note += 1) {
    EXPECT_EQ(getNearestNote(getNoteFrequency(static_cast<uint8_t>(note))), note);
  }
  // Exactly between two notes goes up.
  const float middle = (getNoteFrequency(60) + getNoteFrequency(61)) / 2.0f;
  EXPECT_EQ(getNearestNote(middle), 61);
}

TEST(TuneNotes, MidiInstrumentGroups) {
  EXPECT_STREQ(getMidiInstrumentName(40), "Violin");
  EXPECT_STREQ(getMidiInstrumentGroup(40), "Strings");
  EXPECT_STREQ(getMidiInstrumentName(127), "Gunshot");
  EXPECT_STREQ(getMidiInstrumentGroup(127), "Sound Effects");
  EXPECT_STREQ(getMidiInstrumentGroup(0), "Piano");
  // One past the last instrument gives null, not a name.
  EXPECT_EQ(getMidiInstrumentName(128), nullptr);
}

}  // namespace
