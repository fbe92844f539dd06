// The compiled key table's own operations: orders of keys and combinations,
// resetting the run-time state, freeing, and the caller's settings.
#include "tables/key/key_table.h"

#include <cstdlib>

#include "tables/key/key_events.h"

// Defines the orders that the sorted views and their searches depend on, and what happens to a
// table after it is built. Combinations are compared through the same key order as single keys.
// Resetting and freeing both start with resetLongPress, because a pending alarm holds a pointer to
// the table. The setters keep the caller's pointers without copying, so what they point to must
// outlive its use through the table.
int compareKeyValues(const KeyValue *first, const KeyValue *second) {
  if (first->group != second->group) return first->group < second->group ? -1 : 1;
  if (first->number != second->number) return first->number < second->number ? -1 : 1;
  return 0;
}

int compareKeyCombinations(const KeyCombination *first, const KeyCombination *second) {
  const bool firstImmediate = first->flags & KCF_IMMEDIATE_KEY;
  const bool secondImmediate = second->flags & KCF_IMMEDIATE_KEY;
  if (firstImmediate != secondImmediate) return firstImmediate ? -1 : 1;

  // Both flags are equal from here on, so testing one is enough; without the flag the immediate
  // keys play no part.
  if (firstImmediate) {
    if (int relation = compareKeyValues(&first->immediateKey, &second->immediateKey)) return relation;
  }

  if (first->modifierCount != second->modifierCount) return first->modifierCount < second->modifierCount ? -1 : 1;

  // The counts are equal here, and the keys are kept sorted, so combinations written in different
  // orders compare as equal.
  for (unsigned index = 0; index < first->modifierCount; ++index) {
    if (int relation = compareKeyValues(&first->modifierKeys[index], &second->modifierKeys[index])) return relation;
  }
  return 0;
}

bool isTemporaryKeyContext(const KeyContext *context, unsigned number) {
  // Context 1 may lack a title too; the number test keeps it from counting as temporary.
  return number >= KEY_CONTEXT_FIRST_ADDED && !context->title;
}

namespace {

// The context itself is an element of the table's array and is not freed here.
void freeKeyContext(KeyContext *context) {
  free(context->name);
  free(context->title);
  free(context->keyBindings);
  free(context->sortedKeyBindings);
  free(context->hotKeys);
  free(context->sortedHotKeys);
  free(context->mappedKeys);
  free(context->sortedMappedKeys);
}

}  // namespace

void resetKeyTable(KeyTable *table) {
  resetLongPress(table);
  table->persistentContext = KEY_CONTEXT_DEFAULT;
  table->nextContext = KEY_CONTEXT_DEFAULT;
  table->currentContext = KEY_CONTEXT_DEFAULT;
  table->pressedKeyCount = 0;
}

void freeKeyTable(KeyTable *table) {
  if (!table) return;
  resetLongPress(table);
  free(table->pressedKeys);

  for (unsigned number = 0; number < table->contextCount; ++number) freeKeyContext(&table->contexts[number]);
  free(table->contexts);
  // Frees the array of pointers; the entries belong to the key-name list.
  free(table->keyNames);

  for (unsigned index = 0; index < table->noteCount; ++index) free(table->notes[index]);
  free(table->notes);
  free(table->title);
  free(table);
}

void setKeyTableLogLabel(KeyTable *table, const char *label) { table->logLabel = label; }

void setKeyTableLogKeyEventsFlag(KeyTable *table, const unsigned char *flag) { table->logKeyEventsFlag = flag; }

void setKeyTableKeyboardEnabledFlag(KeyTable *table, const unsigned char *flag) { table->keyboardEnabledFlag = flag; }
