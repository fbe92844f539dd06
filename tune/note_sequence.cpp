// The note-sequence parser. Each token of a line is one command (p, t, k) or
// a run of notes; an error stops the line with the parser's status set.
#include "tune/note_sequence.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "tune/notes.h"

namespace {

constexpr char noteLetters[] = "cdefgab";
// Semitones above c. This table, majorKeySharps and the parser's accidentals share the index that
// letterIndex returns.
constexpr int noteOffsets[7] = {0, 2, 4, 5, 7, 9, 11};
// Sharps of the major key of each letter (negative: flats).
constexpr int majorKeySharps[7] = {0, 2, 4, -1, 1, 3, 5};
// Letter indexes in the order sharps are added; flats go the other way.
constexpr int sharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};  // f c g d a e b

// A mode's shift is added to the sharps of the major key on the same letter: d major has 2, so d
// dorian has 2 - 2 = 0.
struct ModeEntry {
  const char *name;
  int shift;
};

constexpr ModeEntry modeTable[] = {
    {"major", 0},  {"minor", -3},      {"ionian", 0},   {"dorian", -2},  {"phrygian", -4},
    {"lydian", 1}, {"mixolydian", -1}, {"aeolian", -3}, {"locrian", -5},
};

// One minute, so dividing by the tempo gives a beat: 60000 / 120 = 500 milliseconds.
constexpr int beatMilliseconds = 60000;
constexpr int maximumSharps = 7 * 200;

bool isDigit(char character) { return character >= '0' && character <= '9'; }

bool isLetter(char character) {
  return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

bool isBlank(char character) { return character == ' ' || character == '\t' || character == '\r' || character == '\n'; }

int letterIndex(char character) {
  // strchr also finds the terminating zero, which would give index 7, past the end of the
  // seven-entry tables.
  if (character == '\0') return -1;
  const char *found = std::strchr(noteLetters, character);
  return found ? static_cast<int>(found - noteLetters) : -1;
}

void setParameter(TuneParameter *parameter, const char *name, int minimum, int maximum, int value) {
  *parameter = {.name = name, .minimum = minimum, .maximum = maximum, .value = value};
}

void reportValueProblem(TuneParser *parser, const char *problem, const char *name) {
  char message[128];
  std::snprintf(message, sizeof(message), "%s %s", problem, name);
  reportTuneError(parser, message);
}

enum class ValueResult { absent, present, failed };

// Reads a decimal value at the cursor. Absent unless the first character is
// a digit; a present value outside the range (however many digits it has)
// is reported as invalid.
ValueResult parseValue(TuneParser *parser, const char **cursor, const char *name, int minimum, int maximum,
                       bool required, int *value) {
  // Once a digit is read the cursor moves past the whole number, even a refused one; when the
  // value is absent it stays put. The output is written only for a valid value, so callers can
  // preset it with their default.
  const char *text = *cursor;
  if (!isDigit(*text)) {
    if (required) {
      reportValueProblem(parser, "missing", name);
      return ValueResult::failed;
    }
    return ValueResult::absent;
  }

  long long number = 0;
  bool tooLarge = false;
  while (isDigit(*text)) {
    // Adding stops as soon as the maximum is passed, so a long run of digits can't overflow, but
    // the rest of the run is still consumed.
    if (!tooLarge) {
      number = number * 10 + (*text - '0');
      if (number > maximum) tooLarge = true;
    }
    text += 1;
  }
  *cursor = text;

  if (tooLarge || number < minimum) {
    reportValueProblem(parser, "invalid", name);
    return ValueResult::failed;
  }
  *value = static_cast<int>(number);
  return ValueResult::present;
}

ValueResult parseParameter(TuneParser *parser, const char **cursor, TuneParameter *parameter, bool required) {
  return parseValue(parser, cursor, parameter->name, parameter->minimum, parameter->maximum, required,
                    &parameter->value);
}

// Room for one more element, doubling the array when it is full.
bool reserveElement(TuneParser *parser) {
  if (parser->count == parser->size) {
    // The capacity goes 0, 1, 2, 4, 8 and so on. The comparison on the next line catches a
    // doubling that wraps around and treats it as out of memory.
    const unsigned size = parser->size ? parser->size * 2 : 1;
    // The result is held apart from the parser's pointer, because a failed realloc leaves the old
    // array allocated and resetTuneParser still has to free it.
    void *elements = size > parser->size ? std::realloc(parser->elements, size * sizeof(ToneElement)) : nullptr;
    if (!elements) {
      parser->status = TUNE_STATUS_MEMORY;
      logOutOfMemory();
      return false;
    }
    parser->elements = static_cast<ToneElement *>(elements);
    parser->size = size;
  }
  return true;
}

bool addElement(TuneParser *parser, float frequency, int duration) {
  // A duration of 0 marks the end of the tune, as written by finishTune, so an empty element must
  // not get in. This happens with a percentage of 100, where the silence after a note is 0 long.
  if (duration == 0) return true;
  if (!reserveElement(parser)) return false;
  parser->elements[parser->count++] = {.frequency = frequency, .duration = duration};
  return true;
}

// Spreads the sharps over the seven letters. For 9, each letter gets 1, and f and c get one more.
// For -3, the division gives 0 with remainder -3, so b, e and a are lowered. The remainder has the
// sign of the sharps, so at most one of the two loops runs.
void setKeySignature(TuneParser *parser, int sharps) {
  const int each = sharps / 7;
  const int remainder = sharps % 7;
  for (int &accidental : parser->accidentals) accidental = each;

  for (int index = 0; index < remainder; index += 1) parser->accidentals[sharpOrder[index]] += 1;
  for (int index = 0; index < -remainder; index += 1) parser->accidentals[sharpOrder[6 - index]] -= 1;
}

// Reads an optional letter with an optional mode, then optional accidentals, either counted ("3+")
// or repeated ("+++"). Parser and cursor change only on success.
bool parseKeySignature(TuneParser *parser, const char **cursor) {
  const char *text = *cursor;
  int sharps = 0;
  int unit = 1;

  const int letter = letterIndex(*text);
  if (letter >= 0) {
    sharps = majorKeySharps[letter];
    // After a letter, an accidental moves the whole key by a semitone, which is seven sharps: "b-"
    // gives 5 - 7 = -2, two flats. Without a letter, each accidental is a single sharp or flat.
    unit = 7;
    text += 1;

    const char *modeStart = text;
    while (isLetter(*text)) text += 1;
    const size_t modeLength = static_cast<size_t>(text - modeStart);

    if (modeLength > 0) {
      const ModeEntry *mode = nullptr;
      for (const ModeEntry &entry : modeTable) {
        // A mode may be shortened to any prefix that fits one entry: "min" is minor, but "m" fits
        // major, minor and mixolydian and is refused as ambiguous.
        if (std::strncmp(entry.name, modeStart, modeLength) != 0) continue;
        if (mode) {
          reportTuneError(parser, "ambiguous mode");
          return false;
        }
        mode = &entry;
      }
      if (!mode) {
        reportTuneError(parser, "unrecognized mode");
        return false;
      }
      sharps += mode->shift;
    }
  }

  int count = 0;
  const ValueResult counted = parseValue(parser, &text, "accidental count", 1, 11, false, &count);
  if (counted == ValueResult::failed) return false;

  if (counted == ValueResult::present) {
    if (*text == '+') {
      sharps += unit * count;
    } else if (*text == '-') {
      sharps -= unit * count;
    } else {
      reportTuneError(parser, "accidental not specified");
      return false;
    }
    text += 1;
  } else if (*text == '+' || *text == '-') {
    const char sign = *text;
    while (*text == sign) {
      // Past 200 accidentals on every letter no note is in range any more;
      // stopping the count there keeps a huge run from overflowing.
      if (sharps > -maximumSharps && sharps < maximumSharps) sharps += sign == '+' ? unit : -unit;
      text += 1;
    }
  }

  setKeySignature(parser, sharps);
  *cursor = text;
  return true;
}

// Reads notes until a character that starts none, and leaves that character for parseCommand to
// report. Each note is read in a fixed order: pitch, accidental, length, dots. Octave, note and
// duration carry over to the next note, also across tokens and lines.
bool parseNotes(TuneParser *parser, const char **cursor) {
  const char *text = *cursor;

  for (;;) {
    // Moved forward for each note, so an error message quotes the token from the failing note on.
    parser->item = text;
    int note = 0;
    int defaultAccidental = 0;
    bool rest = false;

    if (*text == 'r') {
      rest = true;
      text += 1;
    } else if (*text == 'n') {
      text += 1;
      if (parseParameter(parser, &text, &parser->note, true) == ValueResult::failed) return false;
      note = parser->note.value;
      // The octave follows the number, so a letter after it is placed relative to this note. The
      // key signature does not apply to numbered notes.
      parser->octave.value = note / 12;
    } else if (const int letter = letterIndex(*text); letter >= 0) {
      text += 1;
      int octave = parser->octave.value;
      const ValueResult octaveGiven = parseValue(parser, &text, parser->octave.name, parser->octave.minimum,
                                                 parser->octave.maximum, false, &octave);
      if (octaveGiven == ValueResult::failed) return false;

      note = octave * 12 + noteOffsets[letter];
      if (octaveGiven == ValueResult::absent) {
        // The nearest such note to the previous one.
        const int previous = parser->note.value;
        // An octave is added or taken away only at a distance of 9 semitones or more. After b at
        // 71, a plain c is first 60; being 11 below, it becomes 72. An octave given explicitly is
        // never adjusted.
        if (note - previous >= 9) {
          note -= 12;
        } else if (previous - note >= 9) {
          note += 12;
        }
      }

      // Stored before accidentals are applied, so a sharp or flat does not affect where the next
      // letter is placed.
      parser->note.value = note;
      parser->octave.value = note / 12;
      defaultAccidental = parser->accidentals[letter];
    } else {
      break;
    }

    if (!rest) {
      // An accidental in the text replaces the one from the key instead of adding to it. Where the
      // key raises f by one, "f" is raised, "f=" is natural and "f-" is one below natural.
      if (*text == '+') {
        while (*text == '+') note += 1, text += 1;
      } else if (*text == '-') {
        while (*text == '-') note -= 1, text += 1;
      } else if (*text == '=') {
        text += 1;
      } else {
        note += defaultAccidental;
      }

      // Checked only now, since the accidentals can push a note out of range that was inside it
      // before. A rest has no pitch and skips the check.
      if (note < getLowestNote()) {
        reportTuneError(parser, "note too low");
        return false;
      }
      if (note > getHighestNote()) {
        reportTuneError(parser, "note too high");
        return false;
      }
    }

    // Without a length of its own, a note or rest takes the duration of the one before it. After
    // "@" comes a length in milliseconds, independent of the tempo.
    int length = parser->duration.value;
    if (*text == '@') {
      text += 1;
      if (parseValue(parser, &text, parser->duration.name, parser->duration.minimum, parser->duration.maximum, true,
                     &length) == ValueResult::failed) {
        return false;
      }
    } else {
      int multiplier = 1;
      int divisor = 1;
      bool given = false;

      if (*text == '*') {
        text += 1;
        if (parseValue(parser, &text, "duration multiplier", 1, 16, true, &multiplier) == ValueResult::failed) {
          return false;
        }
        given = true;
      }
      if (*text == '/') {
        text += 1;
        if (parseValue(parser, &text, "duration divisor", 1, 128, true, &divisor) == ValueResult::failed) {
          return false;
        }
        given = true;
      }
      // At tempo 120, "*3/4" gives 3 * 60000 / (4 * 120) = 375 milliseconds. Multiplying first
      // keeps the precision, and the largest product, 16 * 60000, fits an int. The limits on
      // divisor and tempo keep the result from being 0.
      if (given) length = multiplier * beatMilliseconds / (divisor * parser->tempo.value);
    }
    // Stored before the dots are counted, so dots lengthen this note alone and the next one
    // inherits the undotted length.
    parser->duration.value = length;

    int addition = length;
    // Each dot adds half of the previous addition: 500 with two dots is 500 + 250 + 125 = 875. The
    // addition sinks to 0, so even a long row of dots stays below double the length.
    while (*text == '.') {
      addition /= 2;
      length += addition;
      text += 1;
    }

    if (rest) {
      if (!addElement(parser, 0.0f, length)) return false;
    } else {
      // The percentage is the part that sounds; the remainder follows as silence, so the note
      // keeps its full time. At 80, a length of 500 becomes 400 of tone and 100 of silence.
      const int sounding = parser->percentage.value * length / 100;
      if (!addElement(parser, getNoteFrequency(static_cast<uint8_t>(note)), sounding)) return false;
      if (!addElement(parser, 0.0f, length - sounding)) return false;
    }
  }

  *cursor = text;
  return true;
}

bool parseCommand(TuneParser *parser, char *token) {
  const char *text = token;
  parser->item = token;

  // The first character decides. None of p, t and k is a note letter, n or r, so commands and
  // notes can't be confused.
  switch (*text) {
    case 'p':
      text += 1;
      if (parseParameter(parser, &text, &parser->percentage, true) == ValueResult::failed) return false;
      break;

    case 't':
      text += 1;
      if (parseParameter(parser, &text, &parser->tempo, true) == ValueResult::failed) return false;
      // A new tempo also resets the carried duration to one beat, dropping an earlier length:
      // "t100" makes it 600 milliseconds.
      parser->duration.value = beatMilliseconds / parser->tempo.value;
      break;

    case 'k':
      text += 1;
      if (!parseKeySignature(parser, &text)) return false;
      break;

    default:
      if (!parseNotes(parser, &text)) return false;
      break;
  }

  // Whatever the command did not consume is an error, though elements it has already added stay in
  // the parser.
  if (*text) {
    reportTuneError(parser, "extra data");
    return false;
  }
  return true;
}

}  // namespace

// Must run before any other use of the parser, resetTuneParser included, since that frees the
// elements pointer. It does not free anything itself, so on a parser that already holds elements
// it would lose them.
void initializeTuneParser(TuneParser *parser) {
  parser->status = TUNE_STATUS_OK;
  parser->elements = nullptr;
  parser->size = 0;
  parser->count = 0;
  std::memset(parser->accidentals, 0, sizeof(parser->accidentals));

  setParameter(&parser->duration, "note duration", 1, 65535, beatMilliseconds / 120);
  setParameter(&parser->note, "MIDI note number", getLowestNote(), getHighestNote(), 64);
  // Octave 5, the one that holds the starting note 64, so the first letter is placed consistently
  // with it.
  setParameter(&parser->octave, "octave number", 0, 10, 64 / 12);
  setParameter(&parser->percentage, "percentage", 1, 100, 80);
  setParameter(&parser->tempo, "tempo", 40, 255, 120);

  parser->item = "";
  parser->source = "";
  parser->line = 0;
}

void resetTuneParser(TuneParser *parser) {
  std::free(parser->elements);
  initializeTuneParser(parser);
}

bool parseTuneLine(TuneParser *parser, const char *line) {
  // Tokens are cut in a copy, so that a message quotes the rest of its token.
  std::string copy(line);
  char *text = copy.data();
  bool ok = true;

  while (ok) {
    while (isBlank(*text)) text += 1;
    // A '#' starts a comment only at the beginning of a token; directly after a note, as in "c#",
    // it is reported as extra data.
    if (!*text || *text == '#') break;

    char *token = text;
    while (*text && !isBlank(*text)) text += 1;
    // Cuts the token off in place and steps past the cut. At the end of the line the pointer stays
    // on the terminator, so the next round stops there.
    if (*text) *text++ = '\0';

    ok = parseCommand(parser, token);
  }

  // The item points into the local copy, which is gone after the return, so it is set back to a
  // literal that lives on.
  parser->item = "";
  return ok;
}

// Appends the end mark, an element of duration 0. It bypasses addElement, which would drop it. On
// failure the status is already set by reserveElement.
bool finishTune(TuneParser *parser) {
  if (!reserveElement(parser)) return false;
  parser->elements[parser->count++] = {.frequency = 0.0f, .duration = 0};
  return true;
}

// Sets the syntax status, while running out of memory sets its own in reserveElement; callers that
// just see false can tell the two apart by it.
void reportTuneError(TuneParser *parser, const char *message) {
  parser->status = TUNE_STATUS_SYNTAX;
  logPrintf(LOG_ERR, "%s[%u]: %s: %s", parser->source, parser->line, message, parser->item);
}
