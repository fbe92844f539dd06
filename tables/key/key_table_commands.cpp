// Commands as a key-table source writes them: a command name, then its
// modifiers and argument, each after a '+'; a primary and a long-press
// command separated by ':'.
#include <algorithm>

#include "tables/key/key_table_compiler.h"

namespace {

// Turns command text into a command row and an integer value, which starts as the row's code and
// gathers modifier bits and an argument. parseCommands splits the text at colons, parseCommand
// splits a piece at plus signs, and applyCommandModifier interprets a single word as far as the
// row's flags allow. Rows are found by bisection, so the build's commands must already be sorted
// by keyword. A slot receives its command after the whole piece has parsed.
const CommandRow *findCommandRow(const KeyTableBuild *build, const Character *name, unsigned length) {
  const CommandRow *const *begin = build->commands;
  const CommandRow *const *end = begin + build->commandCount;

  // The searched value 0 is a dummy; the name and its length reach the comparison through the
  // capture.
  const CommandRow *const *found = std::lower_bound(begin, end, 0, [name, length](const CommandRow *row, int) {
    return compareKeyword(row->name, name, length) < 0;
  });
  if (found != end && compareKeyword((*found)->name, name, length) == 0) return *found;
  return nullptr;
}

// A modifier word of the table whose bit the value does not hold yet.
bool applyModifierWord(int *value, const CommandModifierEntry *modifiers, const Character *word, unsigned length) {
  for (const CommandModifierEntry *modifier = modifiers; modifier->name; ++modifier) {
    // A word whose bit is already set does not match again, so a repeated modifier falls through
    // to the later interpretations and may end as unknown.
    if (!(*value & modifier->bit) && matchesKeyword(modifier->name, word, length)) {
      *value |= modifier->bit;
      return true;
    }
  }
  return false;
}

// The state of one command while its words are applied. The two flags stop a second character or
// argument from being merged into the value.
struct CommandParse {
  const CommandRow *row;
  int value;
  bool characterGiven;
  bool argumentGiven;
};

// An unknown word is still to be reported by the caller; a failed one has been dealt with where it
// arose.
enum class ModifierResult { applied, unknown, failed };

// Takes the word as a context name. The lookup may create the context, so a command can name one
// that is defined further down; the later audit reports those that stay undefined.
ModifierResult applyContextArgument(DataFile *file, KeyTableBuild *build, CommandParse &command, const Character *name,
                                    unsigned length) {
  unsigned number;
  switch (findKeyContext(build, name, length, &number)) {
    case ContextLookup::found:
    case ContextLookup::created:
      break;
    case ContextLookup::full:
      logOperandProblem(file, "too many contexts: %.*s", name, length);
      return ModifierResult::failed;
    case ContextLookup::noMemory:
      keyTableOutOfMemory(build);
      return ModifierResult::failed;
  }

  KeyContext *context = &build->table->contexts[number];
  if (context->flags & KCX_SPECIAL) {
    const std::string text = utf8FromCharacters(name, length);
    logDataFileProblem(file, "invalid target context: %s", text.c_str());
    return ModifierResult::failed;
  }

  context->flags |= KCX_REFERENCED;
  // The argument is the distance from the default context: the default adds 0 and the first added
  // context, number 3, adds 1.
  command.value += static_cast<int>(number) - KEY_CONTEXT_DEFAULT;
  command.argumentGiven = true;
  return ModifierResult::applied;
}

// The order of the tests is the precedence: modifier words come first, then a literal character,
// and last a context name or number, so a word that is both a modifier and a context name is taken
// as the modifier.
ModifierResult applyCommandModifier(DataFile *file, KeyTableBuild *build, CommandParse &command, const Character *word,
                                    unsigned length) {
  const uint16_t flags = command.row->flags;
  int &value = command.value;

  // Once a toggle bit is set, the toggle words are no longer tried, so a command holds at most one
  // choice.
  if ((flags & COMMAND_ROW_TOGGLE) && !(value & COMMAND_FLAG_TOGGLE_MASK) &&
      applyModifierWord(&value, commandModifiersToggle, word, length)) {
    return ModifierResult::applied;
  }
  if ((flags & COMMAND_ROW_MOTION) && applyModifierWord(&value, commandModifiersMotion, word, length)) {
    return ModifierResult::applied;
  }
  if ((flags & COMMAND_ROW_ROW) && applyModifierWord(&value, commandModifiersRow, word, length)) {
    return ModifierResult::applied;
  }
  if ((flags & COMMAND_ROW_VERTICAL) && applyModifierWord(&value, commandModifiersVertical, word, length)) {
    return ModifierResult::applied;
  }
  if ((flags & COMMAND_ROW_INPUT) && applyModifierWord(&value, commandModifiersInput, word, length)) {
    return ModifierResult::applied;
  }

  if (flags & COMMAND_ROW_CHARACTER) {
    if (applyModifierWord(&value, commandModifiersCharacter, word, length)) return ModifierResult::applied;

    // The character's high byte goes where descriptions read it, so that a
    // character beyond Latin-1 survives.
    if (!command.characterGiven && length == 1 && static_cast<unsigned long>(word[0]) <= 0xFFFF) {
      const unsigned long character = static_cast<unsigned long>(word[0]);
      // The character is split in two: for 0x2803, the low byte 0x03 goes into the argument and
      // 0x28 is shifted into the high-byte field.
      value |= static_cast<int>(character & COMMAND_ARGUMENT_MASK);
      value |= static_cast<int>(((character >> 8) & 0xFF) << COMMAND_HIGH_BYTE_SHIFT);
      command.characterGiven = true;
      return ModifierResult::applied;
    }
  }

  // These rows take the character modifiers as well, but a literal character needs the character
  // flag tested above.
  if (flags & COMMAND_ROW_BRAILLE) {
    if (applyModifierWord(&value, commandModifiersBraille, word, length)) return ModifierResult::applied;
    if (applyModifierWord(&value, commandModifiersCharacter, word, length)) return ModifierResult::applied;
  }

  if ((flags & COMMAND_ROW_KEYCODE) && applyModifierWord(&value, commandModifiersKeycode, word, length)) {
    return ModifierResult::applied;
  }

  if (!command.argumentGiven) {
    // For this command a leftover word is a context name, so it ends as applied or failed, not as
    // unknown.
    if ((static_cast<int>(command.row->code) & COMMAND_CODE_MASK) == CMD_CONTEXT) {
      return applyContextArgument(file, build, command, word, length);
    }

    if (flags & (COMMAND_ROW_OFFSET | COMMAND_ROW_COLUMN)) {
      // The code may already use part of the argument range. With a mask of 255 and a code
      // argument of 16, the limit is 239, so the sum cannot carry into the bits above.
      const int maximum = COMMAND_ARGUMENT_MASK - static_cast<int>(command.row->code & COMMAND_ARGUMENT_MASK);
      int argument;
      if (parseOperandInteger(&argument, word, length) && argument >= 0 && argument <= maximum) {
        value += argument;
        command.argumentGiven = true;
        return ModifierResult::applied;
      }
    }
  }

  return ModifierResult::unknown;
}

// Parses one piece such as "NAME+WORD+3": the name selects the row, then WORD and 3 are applied
// from left to right. The output is left alone on failure.
bool parseCommand(DataFile *file, KeyTableBuild *build, const Character *characters, unsigned length,
                  BoundCommand *command) {
  const Character *end = characters + length;
  const Character *plus = std::find(characters, end, '+');

  if (plus == characters) {
    logDataFileProblem(file, "missing command name");
    return false;
  }

  CommandParse parse{};
  parse.row = findCommandRow(build, characters, plus - characters);
  if (!parse.row) {
    logOperandProblem(file, "unknown command name: %.*s", characters, plus - characters);
    return false;
  }
  parse.value = static_cast<int>(parse.row->code);

  while (plus != end) {
    const Character *word = plus + 1;
    plus = std::find(word, end, '+');
    const unsigned wordLength = plus - word;

    // Catches both a doubled plus sign and one at the end of the text.
    if (!wordLength) {
      logDataFileProblem(file, "missing command modifier");
      return false;
    }

    switch (applyCommandModifier(file, build, parse, word, wordLength)) {
      case ModifierResult::applied:
        break;
      case ModifierResult::unknown:
        logOperandProblem(file, "unknown command modifier: %.*s", word, wordLength);
        return false;
      case ModifierResult::failed:
        return false;
    }
  }

  command->entry = parse.row;
  command->value = parse.value;
  return true;
}

}  // namespace

// Fills up to the given number of slots, of which there must be at least one. With two slots, "A"
// leaves the second at the null command, ":B" leaves the first so, and "A:B:" is refused for its
// second colon. On failure, earlier slots may already hold their commands.
bool parseCommands(DataFile *file, KeyTableBuild *build, const Character *characters, unsigned length,
                   BoundCommand *commands, unsigned slots) {
  const Character *end = characters + length;
  const Character *next = characters;

  for (unsigned slot = 0; slot < slots; ++slot) commands[slot] = build->nullBoundCommand;

  for (unsigned slot = 0; slot < slots; ++slot) {
    const Character *colon = std::find(next, end, ':');
    if (colon != next && !parseCommand(file, build, next, colon - next, &commands[slot])) return false;
    if (colon == end) return true;
    next = colon + 1;
  }

  // Steps back one place so that the message shows the surplus text with its colon, as in ":C" for
  // "A:B:C".
  logOperandProblem(file, "too many commands: %.*s", next - 1, end - (next - 1));
  return false;
}
