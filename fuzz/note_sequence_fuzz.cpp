// Arbitrary bytes parsed as the lines of one note-sequence source. Whatever
// the input, a line either fails with the syntax status or adds only
// elements with a positive length and a frequency from the note table.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tune/note_sequence.h"
#include "tune/notes.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  silenceStandardError();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TuneParser parser;
  initializeTuneParser(&parser);
  parser.source = "fuzz";

  const std::string text(reinterpret_cast<const char *>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;

    parser.line += 1;
    const unsigned before = parser.count;
    if (!parseTuneLine(&parser, line.c_str())) {
      if (parser.status != TUNE_STATUS_SYNTAX) abort();
      break;
    }
    if (parser.status != TUNE_STATUS_OK) abort();

    for (unsigned index = before; index < parser.count; index += 1) {
      const ToneElement &element = parser.elements[index];
      if (element.duration <= 0) abort();
      if (element.frequency != 0.0f && element.frequency != getNoteFrequency(getNearestNote(element.frequency))) {
        abort();
      }
    }
  }

  if (parser.status == TUNE_STATUS_OK) {
    if (!finishTune(&parser)) abort();
    if (parser.elements[parser.count - 1].duration != 0) abort();
  }
  resetTuneParser(&parser);
  return 0;
}
