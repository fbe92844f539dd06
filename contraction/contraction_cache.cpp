// The table's memory of its last translated call: an identical call (the
// same text, output size, cursor and preferences) is answered from it.
#include <cstdlib>
#include <cstring>

#include "contraction/contraction_translator.h"
#include "core/log.h"
#include "tables/preferences/preferences.h"

namespace {

// Calls on longer texts are not remembered.
constexpr int longestCachedInput = 0x2000;

int cursorOffsetOf(const ContractionContext *context) {
  return context->cursor ? static_cast<int>(context->cursor - context->inputStart) : -1;
}

// Makes room for count elements; on failure the buffer is dropped, so that
// this part of the cache counts as empty.
template <typename Element>
bool reserveCacheBuffer(Element **buffer, int *capacity, int count) {
  if (*buffer && count <= *capacity) return true;

  const int needed = count | 0x7F;
  auto *grown = static_cast<Element *>(std::realloc(*buffer, static_cast<size_t>(needed) * sizeof(Element)));
  if (!grown) {
    logOutOfMemory();
    std::free(*buffer);
    *buffer = nullptr;
    *capacity = 0;
    return false;
  }

  *buffer = grown;
  *capacity = needed;
  return true;
}

}  // namespace

bool isContractionCacheValid(const ContractionContext *context) {
  const ContractionTable *table = context->table;
  if (!table->cachedInput.characters || !table->cachedOutput.cells) return false;
  if (context->offsets && !table->cachedOffsets.count) return false;
  if (table->cachedOutputSize != context->outputEnd - context->outputStart) return false;
  if (table->cachedCursor != cursorOffsetOf(context)) return false;
  if (table->cachedExpandCurrentWord != prefs.expandCurrentWord) return false;
  if (table->cachedCapitalizationMode != prefs.capitalizationMode) return false;

  const int length = static_cast<int>(context->inputEnd - context->inputStart);
  if (table->cachedInput.length != length) return false;
  // An empty input may come without characters at all.
  return length == 0 || std::memcmp(table->cachedInput.characters, context->inputStart,
                                    static_cast<size_t>(length) * sizeof(Character)) == 0;
}

void updateContractionCache(const ContractionContext *context) {
  ContractionTable *table = context->table;
  const int inputLength = static_cast<int>(context->inputEnd - context->inputStart);
  const int outputLength = static_cast<int>(context->outputCurrent - context->outputStart);

  auto &input = table->cachedInput;
  if (inputLength > longestCachedInput) {
    // Copying a long text costs more than translating the part of it that
    // fits the output; a caller that walks through it a piece at a time
    // would pay for the whole rest of it at every call.
    std::free(input.characters);
    input.characters = nullptr;
    input.capacity = 0;
    input.length = 0;
  } else if (reserveCacheBuffer(&input.characters, &input.capacity, inputLength)) {
    if (inputLength) {
      std::memcpy(input.characters, context->inputStart, static_cast<size_t>(inputLength) * sizeof(Character));
    }
    input.length = inputLength;
  } else {
    input.length = 0;
  }
  table->cachedConsumed = static_cast<int>(context->inputCurrent - context->inputStart);

  auto &output = table->cachedOutput;
  if (reserveCacheBuffer(&output.cells, &output.capacity, outputLength)) {
    if (outputLength) std::memcpy(output.cells, context->outputStart, static_cast<size_t>(outputLength));
    output.length = outputLength;
  } else {
    output.length = 0;
  }
  table->cachedOutputSize = static_cast<int>(context->outputEnd - context->outputStart);

  auto &offsets = table->cachedOffsets;
  offsets.count = 0;
  if (context->offsets && inputLength <= longestCachedInput &&
      reserveCacheBuffer(&offsets.array, &offsets.capacity, inputLength)) {
    if (inputLength) std::memcpy(offsets.array, context->offsets, static_cast<size_t>(inputLength) * sizeof(int));
    offsets.count = inputLength;
  }

  table->cachedCursor = cursorOffsetOf(context);
  table->cachedExpandCurrentWord = prefs.expandCurrentWord;
  table->cachedCapitalizationMode = prefs.capitalizationMode;
}
