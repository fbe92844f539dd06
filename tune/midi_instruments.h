#pragma once
// The General MIDI program names and their groups of eight.
#include <cstdint>

constexpr unsigned midiInstrumentCount = 128;
constexpr unsigned midiInstrumentGroupCount = 16;

extern const char *const midiInstrumentNames[midiInstrumentCount];
extern const char *const midiInstrumentGroups[midiInstrumentGroupCount];

// Null above 127.
const char *getMidiInstrumentName(unsigned program);
const char *getMidiInstrumentGroup(unsigned program);
