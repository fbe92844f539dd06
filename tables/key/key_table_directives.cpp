// The directives of a key-table source and the line handler that
// dispatches them.
#include <cstdlib>
#include <cwchar>

#include "core/datafile/directives.h"
#include "tables/key/key_table_compiler.h"

namespace {

// Turns the lines of a key-table source into entries of the table being built. processKeyTableLine
// gives each line to the dispatcher, which runs the matching handler from the entry table. A
// binding, hot key or mapped key is gathered in a local and appended only once its operands have
// parsed, so a bad line adds no half-filled entry. The handlers share the KeyTableBuild behind the
// data pointer: its context number says where entries go, its hide flags whether they are hidden.
// They return 1 after a bad line, so reading goes on, and 0 when memory has run out.
KeyTableBuild *buildOf(void *data) { return static_cast<KeyTableBuild *>(data); }

// The pointer lasts only until getKeyContext grows the contexts array, which may move it, so it is
// fetched anew for each line. The context number must already be below contextCount.
KeyContext *currentContext(KeyTableBuild *build) { return &build->table->contexts[build->context]; }

bool takeString(DataFile *file, CountedString *string, const char *description) {
  return takeStringOperand(file, string, 1, description);
}

bool takeKeyOperand(DataFile *file, KeyTableBuild *build, KeyValue *key) {
  CountedString name;
  if (!takeString(file, &name, "key name")) return false;
  return parseKeyName(file, build, name.characters, name.length, key);
}

// False means either a bad operand or memory running out, so callers look at build->failed to
// choose between skipping the line and stopping.
bool takeCommandsOperand(DataFile *file, KeyTableBuild *build, BoundCommand *commands, unsigned slots) {
  CountedString text;
  if (!takeString(file, &text, "command")) return false;
  return parseCommands(file, build, text.characters, text.length, commands, slots);
}

const KeyboardFunction *takeKeyboardFunctionOperand(DataFile *file) {
  OperandSpan name;
  if (!takeOperand(file, &name, "keyboard function name")) return nullptr;

  const KeyboardFunction *function = findKeyboardFunction(name.characters, name.length);
  if (!function) logOperandProblem(file, "unknown keyboard function: %.*s", name.characters, name.length);
  return function;
}

int handleBindDirective(DataFile *file, void *data) {
  KeyTableBuild *build = buildOf(data);

  CountedString keys;
  if (!takeString(file, &keys, "key combination")) return 1;

  KeyBinding binding{};
  if (!parseKeyCombination(file, build, keys.characters, keys.length, &binding.keyCombination)) return 1;

  BoundCommand commands[2];
  if (!takeCommandsOperand(file, build, commands, 2)) return build->failed ? 0 : 1;
  binding.primaryCommand = commands[0];
  binding.secondaryCommand = commands[1];
  if (isHiding(build)) binding.flags |= KBF_HIDDEN;

  KeyContext *context = currentContext(build);
  // Growing may move the array, so the new element is addressed through the context afterwards.
  // The count goes up only as the element is stored.
  if (!growArray(reinterpret_cast<void **>(&context->keyBindings), &context->keyBindingsSize, context->keyBindingCount,
                 sizeof(KeyBinding))) {
    return keyTableOutOfMemory(build);
  }

  context->keyBindings[context->keyBindingCount++] = binding;
  return 1;
}

int handleContextDirective(DataFile *file, void *data) {
  KeyTableBuild *build = buildOf(data);

  CountedString name;
  if (!takeString(file, &name, "context name")) return 1;

  unsigned number;
  switch (findKeyContext(build, name.characters, name.length, &number)) {
    case ContextLookup::found:
    case ContextLookup::created:
      break;
    case ContextLookup::full:
      logOperandProblem(file, "too many contexts: %.*s", name.characters, name.length);
      return 1;
    case ContextLookup::noMemory:
      return keyTableOutOfMemory(build);
  }

  // Taken only now, because creating a context may have moved the array that holds them all.
  KeyContext *context = &build->table->contexts[number];
  build->context = static_cast<uint8_t>(number);
  context->flags |= KCX_DEFINED;

  OperandSpan title;
  // The title is optional, and the first one given stays: coming back to a context with no title
  // or the same title is accepted, while a different one is reported and dropped.
  if (takeRestOfLine(file, &title, nullptr)) {
    if (!context->title) {
      context->title = copyCharacters(title.characters, title.length);
      if (!context->title) return keyTableOutOfMemory(build);
    } else if (wcslen(context->title) != title.length || wmemcmp(context->title, title.characters, title.length) != 0) {
      logDataFileProblem(file, "context title redefined");
    }
  }

  return 1;
}

int handleHideDirective(DataFile *file, void *data) {
  KeyTableBuild *build = buildOf(data);

  CountedString state;
  if (!takeString(file, &state, "hide state")) return 1;

  if (matchesKeyword("on", state.characters, state.length)) {
    build->hideFlags |= KTB_HIDE_ON;
  } else if (matchesKeyword("off", state.characters, state.length)) {
    // Clears this file's own flag only. A file included while hiding starts with both flags, 0x03;
    // "hide off" in it leaves 0x02, which still hides, so an included file cannot undo the hiding
    // of its includer.
    build->hideFlags &= ~KTB_HIDE_ON;
  } else {
    logOperandProblem(file, "unknown hide state: %.*s", state.characters, state.length);
  }
  return 1;
}

int handleHotkeyDirective(DataFile *file, void *data) {
  KeyTableBuild *build = buildOf(data);

  HotKey hotKey{};
  if (!takeKeyOperand(file, build, &hotKey.keyValue)) return 1;
  if (!takeCommandsOperand(file, build, &hotKey.pressCommand, 1)) return build->failed ? 0 : 1;
  if (!takeCommandsOperand(file, build, &hotKey.releaseCommand, 1)) return build->failed ? 0 : 1;
  if (isHiding(build)) hotKey.flags |= HKF_HIDDEN;

  KeyContext *context = currentContext(build);
  if (!growUnsizedArray(reinterpret_cast<void **>(&context->hotKeys), context->hotKeyCount, sizeof(HotKey))) {
    return keyTableOutOfMemory(build);
  }

  context->hotKeys[context->hotKeyCount++] = hotKey;
  return 1;
}

// The operand is looked up whole: "Group.2" is not split at the dot as parseKeyName does, and an
// unknown name is an answer here, not a problem to report.
int testKeyName(DataFile *, const OperandSpan *operand, void *data) {
  return findKeyName(buildOf(data), operand->characters, operand->length) != nullptr;
}

int handleIfKeyDirective(DataFile *file, void *) { return evaluateConditionOperand(file, testKeyName, 0, "key name"); }

int handleIfNotKeyDirective(DataFile *file, void *) {
  return evaluateConditionOperand(file, testKeyName, 1, "key name");
}

// The included file works on the includer's state, but whatever context or
// hide state it leaves behind is undone; hiding reaches into it.
int handleKeyTableIncludeDirective(DataFile *file, void *data) {
  KeyTableBuild *build = buildOf(data);
  const uint8_t context = build->context;
  const uint8_t hideFlags = build->hideFlags;

  if (isHiding(build)) build->hideFlags |= KTB_HIDE_INCLUDED;
  const int result = handleIncludeDirective(file, data);

  build->context = context;
  build->hideFlags = hideFlags;
  // Memory running out inside the included file has to stop the includer too, whatever the include
  // itself returned.
  return build->failed ? 0 : result;
}

int handleMapDirective(DataFile *file, void *data) {
  KeyTableBuild *build = buildOf(data);

  MappedKey mappedKey{};
  if (!takeKeyOperand(file, build, &mappedKey.keyValue)) return 1;
  // A group name alone parses to KEY_NUMBER_ANY and is refused, since a mapping needs one key;
  // "Group.3" parses to number 2 and passes.
  if (mappedKey.keyValue.number == KEY_NUMBER_ANY) {
    logDataFileProblem(file, "cannot map a key group");
    return 1;
  }

  mappedKey.keyboardFunction = takeKeyboardFunctionOperand(file);
  if (!mappedKey.keyboardFunction) return 1;

  KeyContext *context = currentContext(build);
  if (!growUnsizedArray(reinterpret_cast<void **>(&context->mappedKeys), context->mappedKeyCount, sizeof(MappedKey))) {
    return keyTableOutOfMemory(build);
  }

  context->mappedKeys[context->mappedKeyCount++] = mappedKey;
  return 1;
}

int handleNoteDirective(DataFile *file, void *data) {
  KeyTableBuild *build = buildOf(data);
  // Bindings and hot keys are stored with a hidden flag, but a note is a bare string with nowhere
  // to keep one, so a hidden note is left out of the table.
  if (isHiding(build)) return 1;

  OperandSpan text;
  if (!takeRestOfLine(file, &text, "note text")) return 1;

  CountedString note;
  // A note is text for people: every escape the engine knows is expanded,
  // the Unicode ones too.
  if (!expandEscapes(file, &note, text.characters, text.length, 0)) return 1;

  KeyTable *table = build->table;
  // Room is made before the copy, so that when either step fails there is no copy left without an
  // owner.
  if (!growArray(reinterpret_cast<void **>(&table->notes), &table->notesSize, table->noteCount, sizeof(Character *))) {
    return keyTableOutOfMemory(build);
  }

  Character *copy = copyCharacters(note.characters, note.length);
  if (!copy) return keyTableOutOfMemory(build);
  table->notes[table->noteCount++] = copy;
  return 1;
}

int handleSuperimposeDirective(DataFile *file, void *data) {
  KeyTableBuild *build = buildOf(data);

  const KeyboardFunction *function = takeKeyboardFunctionOperand(file);
  if (function) currentContext(build)->superimposedBits |= function->bits;
  return 1;
}

int handleTitleDirective(DataFile *file, void *data) {
  KeyTableBuild *build = buildOf(data);

  OperandSpan text;
  if (!takeRestOfLine(file, &text, "title text")) return 1;

  KeyTable *table = build->table;
  // The first title stays. Unlike a context's title, a second one is reported even when it is the
  // same.
  if (table->title) {
    logDataFileProblem(file, "table title specified more than once");
    return 1;
  }

  table->title = copyCharacters(text.characters, text.length);
  if (!table->title) return keyTableOutOfMemory(build);
  return 1;
}

const DirectiveEntry keyTableDirectiveEntries[] = {
    DATA_FILE_CONDITION_AND_VARIABLE_DIRECTIVES,
    {"bind", handleBindDirective, 0},
    {"context", handleContextDirective, 0},
    {"hide", handleHideDirective, 0},
    {"hotkey", handleHotkeyDirective, 0},
    {"ifkey", handleIfKeyDirective, DIRECTIVE_UNCONDITIONAL},
    {"ifnotkey", handleIfNotKeyDirective, DIRECTIVE_UNCONDITIONAL},
    {"include", handleKeyTableIncludeDirective, 0},
    {"map", handleMapDirective, 0},
    {"note", handleNoteDirective, 0},
    {"superimpose", handleSuperimposeDirective, 0},
    {"title", handleTitleDirective, 0},
};

// The entry count is worked out from the array, so a new directive needs only its handler and its
// entry.
DirectiveTable keyTableDirectives = {keyTableDirectiveEntries,
                                     sizeof(keyTableDirectiveEntries) / sizeof(keyTableDirectiveEntries[0]), nullptr, 0,
                                     nullptr};

}  // namespace

int processKeyTableLine(DataFile *file, void *data) {
  return dispatchDirective(file, &keyTableDirectives, "key table directive", data);
}
