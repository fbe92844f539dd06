#pragma once
// Note sequences: text lines of notes, rests, tempo, sounding share and key
// signature, parsed into tone elements. Settings carry from line to line of
// one source until the parser is reset.
#include <cstdint>

#include "tune/tone_types.h"

struct TuneParameter {
  const char *name;
  int minimum;
  int maximum;
  int value;
};

enum TuneParserStatus {
  TUNE_STATUS_OK = 0,
  TUNE_STATUS_SYNTAX = 1,
  TUNE_STATUS_MEMORY = 2,
};

struct TuneParser {
  int status;
  ToneElement *elements;
  unsigned size;
  unsigned count;
  // c d e f g a b: semitones the key signature adds. Wider than a byte: a
  // long run of signs must not wrap round to a small accidental.
  int accidentals[7];
  TuneParameter duration;
  TuneParameter note;
  TuneParameter octave;
  TuneParameter percentage;
  TuneParameter tempo;
  const char *item;
  const char *source;
  unsigned line;
};

void initializeTuneParser(TuneParser *parser);
void resetTuneParser(TuneParser *parser);
bool parseTuneLine(TuneParser *parser, const char *line);
bool finishTune(TuneParser *parser);
void reportTuneError(TuneParser *parser, const char *message);
