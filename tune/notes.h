#pragma once
// The MIDI note frequency table the parser and the tone devices share.
#include <cstdint>

uint8_t getLowestNote();
uint8_t getHighestNote();

// Notes above the highest read the highest's entry.
uint32_t getNoteMillihertz(uint8_t note);
float getNoteFrequency(uint8_t note);
uint32_t getNoteHertz(uint8_t note);

// 0 for 0 Hz; otherwise the nearest note, clamped to the table, ties going up.
uint8_t getNearestNote(float frequency);
