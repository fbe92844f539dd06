// The translator's one entry: the cached answer when the call repeats the
// last one, else the compiled or external translation (the text table when
// the external program fails), then the blanks after the cut.
#include "contraction/contract_text.h"

#include "contraction/contraction_translator.h"
#include "contraction/external_contraction.h"
#include "tables/text/text_table.h"

namespace {

void takeCachedAnswer(ContractionContext *context) {
  const ContractionTable *table = context->table;
  context->inputCurrent = context->inputStart + table->cachedConsumed;

  if (context->offsets) {
    for (int index = 0; index < table->cachedOffsets.count; ++index) {
      context->offsets[index] = table->cachedOffsets.array[index];
    }
  }

  for (int index = 0; index < table->cachedOutput.length; ++index) {
    *context->outputCurrent++ = table->cachedOutput.cells[index];
  }
}

// One cell per character from the text table.
void translateWithTextTable(ContractionContext *context) {
  context->inputCurrent = context->inputStart;
  context->outputCurrent = context->outputStart;

  while (context->inputCurrent < context->inputEnd && context->outputCurrent < context->outputEnd) {
    setContractionOffset(context, context->inputCurrent,
                         static_cast<int>(context->outputCurrent - context->outputStart));
    *context->outputCurrent++ = textTableDotsFor(currentTextTable, *context->inputCurrent++);
  }
}

bool isSpace(ContractionContext *context, Character character) {
  return testContractionCharacter(context->table, character, CTC_SPACE);
}

// The blanks behind the cut go with the consumed text, so that the next
// call starts at a word; not when the cursor is among them.
void consumeFollowingBlanks(ContractionContext *context) {
  const Character *first = context->inputCurrent;
  if (first >= context->inputEnd) return;
  const int outputLength = static_cast<int>(context->outputCurrent - context->outputStart);
  setContractionOffset(context, first, outputLength);

  const Character *position = first;
  while (position < context->inputEnd && isSpace(context, *position)) {
    if (position != first) clearContractionOffset(context, position);
    position += 1;
  }

  if (position == context->inputEnd) {
    context->inputCurrent = position;
    return;
  }

  const bool cursorAmongBlanks = context->cursor && first <= context->cursor && context->cursor < position;
  if (cursorAmongBlanks) {
    clearContractionOffset(context, position);
  } else {
    setContractionOffset(context, position, outputLength);
    context->inputCurrent = position;
  }

  if (!context->offsets) return;
  while (++position < context->inputEnd) clearContractionOffset(context, position);
}

}  // namespace

void contractText(ContractionTable *table, const Character *inputCharacters, int *inputLength, unsigned char *cells,
                  int *outputLength, int *offsets, int cursorOffset) {
  const int inputCount = *inputLength > 0 ? *inputLength : 0;
  const int outputCount = *outputLength > 0 ? *outputLength : 0;

  ContractionContext context{};
  context.table = table;
  context.inputStart = context.inputCurrent = inputCharacters;
  context.inputEnd = inputCharacters + inputCount;
  // A cursor beyond the input lies in no match.
  context.cursor = cursorOffset >= 0 && cursorOffset <= inputCount ? inputCharacters + cursorOffset : nullptr;
  context.offsets = offsets;
  context.outputStart = context.outputCurrent = cells;
  context.outputEnd = cells + outputCount;
  context.previousOpcode = CTO_NONE;

  if (isContractionCacheValid(&context)) {
    takeCachedAnswer(&context);
  } else {
    const int translated = table->command ? translateExternalContraction(&context) : translateContractionText(&context);
    if (!translated) translateWithTextTable(&context);
    consumeFollowingBlanks(&context);
    updateContractionCache(&context);
  }

  *inputLength = static_cast<int>(context.inputCurrent - context.inputStart);
  *outputLength = static_cast<int>(context.outputCurrent - context.outputStart);
}
