#pragma once
// What the note-sequence parser produces and the tune engine plays.
#include <cstdint>

// One tone or gap: frequency 0 is silence. Arrays end with duration 0.
struct ToneElement {
  float frequency;  // Hz
  int duration;     // ms
};

// One MIDI note (0 for a rest). Arrays end with duration 0.
struct TuneNote {
  uint8_t note;
  uint8_t duration;  // ms
};
