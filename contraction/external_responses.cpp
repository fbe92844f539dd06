// What the lines of an external contraction program's answer do to the
// translation: the cells, how much input they stand for, and where each
// character's cells begin.
#include "contraction/external_responses.h"

#include <cstring>
#include <string>

#include "contraction/braille_ascii.h"
#include "contraction/contract_text.h"
#include "core/parse.h"
#include "tables/preferences/preferences.h"

namespace {

constexpr unsigned char dot7Bit = 0x40;

const ExternalResponseProperty responseProperties[] = {
    {"brf", handleBrfResponse, true},
    {"consumed-length", handleConsumedLengthResponse, false},
    {"output-offsets", handleOutputOffsetsResponse, false},
};

int inputLengthOf(const ContractionContext *context) {
  return static_cast<int>(context->inputEnd - context->inputStart);
}

int outputSizeOf(const ContractionContext *context) {
  return static_cast<int>(context->outputEnd - context->outputStart);
}

}  // namespace

const ExternalResponseProperty *findExternalResponseProperty(const char *name, size_t length) {
  for (const ExternalResponseProperty &property : responseProperties) {
    if (std::strlen(property.name) == length && std::memcmp(property.name, name, length) == 0) return &property;
  }
  return nullptr;
}

bool handleBrfResponse(ContractionContext *context, const char *value) {
  const bool dot7 = prefs.capitalizationMode == CAPITALIZATION_MODE_DOT7;

  for (const char *byte = value; *byte && context->outputCurrent < context->outputEnd; byte += 1) {
    unsigned char character = static_cast<unsigned char>(*byte);
    unsigned char capital = 0;

    // Small letters and the four characters after them share the cells of
    // their counterparts; only a capital written as such gets dot 7.
    if (character >= 0x60 && character <= 0x7F) {
      character -= 0x20;
    } else if (character >= 'A' && character <= 'Z' && dot7) {
      capital = dot7Bit;
    }

    unsigned char cell = 0;
    if (character >= 0x20 && character <= 0x5F) cell = brailleAsciiCell(character) | capital;
    *context->outputCurrent++ = cell;
  }
  return true;
}

bool handleConsumedLengthResponse(ContractionContext *context, const char *value) {
  int length;
  if (!parseSignedInteger(&length, value)) return false;
  if (length <= 0 || length > inputLengthOf(context)) return false;
  context->inputCurrent = context->inputStart + length;
  return true;
}

bool handleOutputOffsetsResponse(ContractionContext *context, const char *value) {
  if (!context->offsets) return true;

  const int characterCount = inputLengthOf(context);
  const int outputSize = outputSizeOf(context);
  const char *text = value;
  int previous = 0;

  for (int index = 0; *text && index < characterCount; index += 1) {
    const char *comma = std::strchr(text, ',');
    const size_t length = comma ? static_cast<size_t>(comma - text) : std::strlen(text);
    const std::string number(text, length);
    text += comma ? length + 1 : length;

    int offset;
    if (!parseSignedInteger(&offset, number.c_str())) return false;
    if (offset < previous || offset >= outputSize) return false;

    // A character whose cells begin where the previous one's do shares them.
    context->offsets[index] = (index > 0 && offset == previous) ? -1 : offset;
    previous = offset;
  }
  return true;
}
