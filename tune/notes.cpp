// Equal temperament with a4 (note 69) at 440 Hz, in millihertz rounded to
// the nearest integer; entry 0 is the rest.
#include "tune/notes.h"

namespace {

constexpr uint8_t lowestNote = 1;
constexpr uint8_t highestNote = 127;

// Indexed by note number, so it holds 128 entries with the rest at 0. Twelve notes up doubles the
// frequency, as from 440000 at 69 to 880000 at 81. The values must keep rising, because
// getNearestNote searches them by halving.
constexpr uint32_t noteMillihertz[highestNote + 1] = {
    0,       8662,    9177,    9723,    10301,    10913,    11562,    12250,    12978,   13750,   14568,   15434,
    16352,   17324,   18354,   19445,   20602,    21827,    23125,    24500,    25957,   27500,   29135,   30868,
    32703,   34648,   36708,   38891,   41203,    43654,    46249,    48999,    51913,   55000,   58270,   61735,
    65406,   69296,   73416,   77782,   82407,    87307,    92499,    97999,    103826,  110000,  116541,  123471,
    130813,  138591,  146832,  155563,  164814,   174614,   184997,   195998,   207652,  220000,  233082,  246942,
    261626,  277183,  293665,  311127,  329628,   349228,   369994,   391995,   415305,  440000,  466164,  493883,
    523251,  554365,  587330,  622254,  659255,   698456,   739989,   783991,   830609,  880000,  932328,  987767,
    1046502, 1108731, 1174659, 1244508, 1318510,  1396913,  1479978,  1567982,  1661219, 1760000, 1864655, 1975533,
    2093005, 2217461, 2349318, 2489016, 2637020,  2793826,  2959955,  3135963,  3322438, 3520000, 3729310, 3951066,
    4186009, 4434922, 4698636, 4978032, 5274041,  5587652,  5919911,  6271927,  6644875, 7040000, 7458620, 7902133,
    8372018, 8869844, 9397273, 9956063, 10548082, 11175303, 11839822, 12543854,
};

}  // namespace

uint8_t getLowestNote() { return lowestNote; }

uint8_t getHighestNote() { return highestNote; }

uint32_t getNoteMillihertz(uint8_t note) {
  // A uint8_t can reach 255, so without this clamp the read could run past the table.
  if (note > highestNote) note = highestNote;
  return noteMillihertz[note];
}

// The largest entry, 12543854, is below 2^24, so the conversion to float is exact and only the
// division rounds.
float getNoteFrequency(uint8_t note) { return static_cast<float>(getNoteMillihertz(note)) / 1000.0f; }

// The fraction is dropped: note 60, at 261626 millihertz, gives 261.
uint32_t getNoteHertz(uint8_t note) { return getNoteMillihertz(note) / 1000; }

uint8_t getNearestNote(float frequency) {
  if (frequency == 0.0f) return 0;
  // Written as a negated comparison so that NaN, as well as negative frequencies, ends here and
  // does not enter the search.
  if (!(frequency > getNoteFrequency(lowestNote))) return lowestNote;
  if (frequency >= getNoteFrequency(highestNote)) return highestNote;

  // The two neighbours: lower below the frequency, upper at or above it.
  uint8_t lower = lowestNote;
  uint8_t upper = highestNote;
  while (upper - lower > 1) {
    const uint8_t middle = static_cast<uint8_t>((lower + upper) / 2);
    if (getNoteFrequency(middle) < frequency) {
      lower = middle;
    } else {
      upper = middle;
    }
  }

  const float below = frequency - getNoteFrequency(lower);
  const float above = getNoteFrequency(upper) - frequency;
  // For 450 Hz the search ends at notes 69 and 70: 10 Hz above the lower, about 16.2 below the
  // upper, so 69 is returned.
  return above <= below ? upper : lower;
}
