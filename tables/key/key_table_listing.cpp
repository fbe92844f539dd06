// The listing engine: the title, the notes, then each listed context with
// its bindings sorted into the command groups, written as headings, list
// elements and lines through the methods and the line writer.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "tables/key/key_table_listing_private.h"

namespace key_table_listing {

// Writes a key table out as readable text, sent line by line to the caller's line writer.
// listTable writes the title and the notes, then has listContext gather a context's visible
// bindings into state.items, sort them and write them command group by command group, while hooks
// add hot keys and keyboard functions. One ListingState is shared throughout: text gathers in
// state.line until finishLine sends it, and section and subsection headings wait until something
// is written beneath them, so empty groups show none. A failed write or method returns false or 0
// up through the calls and ends the listing.
int writeListingLine(ListingState &state, const Character *text) { return state.writeLine(text, state.data); }

namespace {

constexpr size_t descriptionSize = 96;
constexpr size_t keyNameSize = 0X100;

// Lines: headings pending, the element's indentation, text, trailing blanks.

bool writeHeaders(ListingState &state) {
  // Each heading is moved out and its slot emptied before the method runs, so a method that writes
  // the heading through finishLine does not find it still pending and send it again. The section
  // goes before the subsection, which belongs under it.
  if (state.sectionHeader) {
    const CharacterString header = std::move(*state.sectionHeader);
    state.sectionHeader.reset();
    if (!state.methods->writeHeader(header.c_str(), 1, state.methodsData)) return false;
  }

  if (state.subsectionHeader) {
    const CharacterString header = std::move(*state.subsectionHeader);
    state.subsectionHeader.reset();
    if (!state.methods->writeHeader(header.c_str(), 2, state.methodsData)) return false;
  }

  return true;
}

// The line buffer's growth failing is reported as its reallocation.
template <typename Append>
bool extendLine(ListingState &state, Append append) {
  try {
    // Only the first text of a line brings the indentation. Level 1 gives two columns with the
    // bullet in column 0; level 2 gives four with the bullet in column 2. With the caller's own
    // methods the text stays bare.
    if (state.internalMethods && state.line.empty() && state.elementLevel) {
      const size_t indent = state.elementLevel * 2;
      state.line.append(indent, L' ');
      state.line[indent - 2] = state.elementBullet;
    }
    append(state.line);
    return true;
  } catch (const std::bad_alloc &) {
    logSystemError(ENOMEM, "realloc");
    return false;
  }
}

int putCharacters(ListingState &state, const Character *characters, size_t count) {
  return extendLine(state, [&](CharacterString &line) { line.append(characters, count); });
}

int putCharacters(ListingState &state, const CharacterString &characters) {
  return putCharacters(state, characters.data(), characters.size());
}

int finishLine(ListingState &state) {
  if (!writeHeaders(state)) return 0;

  size_t length = state.line.size();
  while (length > 0 && state.line[length - 1] == L' ') length -= 1;
  state.line.resize(length);

  // The writer gets the line buffer itself, which is cleared right after, so it has to copy what
  // it wants to keep.
  int written = writeListingLine(state, state.line.c_str());
  state.line.clear();
  // The bullet belongs to an element's first line only; further lines keep the indentation with a
  // blank in its place.
  if (state.internalMethods) state.elementBullet = L' ';
  return written;
}

// Headings go out before an element begins, so that the element's
// indentation never reaches them.
int beginElement(ListingState &state, unsigned level) {
  if (!writeHeaders(state)) return 0;
  return state.methods->beginElement(level, state.methodsData);
}

int endList(ListingState &state) { return state.methods->endList(state.methodsData); }

int writeElement(ListingState &state, const CharacterString &text) {
  return beginElement(state, 1) && putCharacters(state, text) && finishLine(state);
}

// Replaces a heading that is still pending, which is how one with nothing beneath it disappears.
void setSubsection(ListingState &state, const char *utf8) {
  CharacterString header;
  appendUtf8(header, utf8);
  state.subsectionHeader = std::move(header);
}

// Texts of the table.

CharacterString keyName(const KeyTable *table, KeyValue value) {
  char name[keyNameSize];
  formatKeyName(table, name, sizeof(name), &value);
  CharacterString characters;
  appendUtf8(characters, name);
  return characters;
}

// The modifiers in the order written, then the immediate key.
CharacterString keyCombinationText(const KeyTable *table, const KeyCombination &combination) {
  CharacterString text;
  // The modifiers are stored sorted, so the positions lead back to the written order: keys [A, C]
  // with positions [1, 0] read "C+A".
  for (unsigned index = 0; index < combination.modifierCount; index += 1) {
    if (index) text += L'+';
    text += keyName(table, combination.modifierKeys[combination.modifierPositions[index]]);
  }

  if (combination.flags & KCF_IMMEDIATE_KEY) {
    if (combination.modifierCount) text += L'+';
    text += keyName(table, combination.immediateKey);
  }

  return text;
}

CharacterString commandDescription(int value, bool details) {
  char description[descriptionSize];
  formatCommandDescription(value, description, sizeof(description),
                           details ? COMMAND_DESCRIBE_ARGUMENT | COMMAND_DESCRIBE_CURSOR : 0);
  CharacterString characters;
  appendUtf8(characters, description);
  return characters;
}

bool isContextCommand(int value) { return commandBlock(value & COMMAND_CODE_MASK) == CMD_CONTEXT; }

// The context a CONTEXT command switches to, or null when there is none.
const KeyContext *targetContext(const KeyTable *table, int value, unsigned *number) {
  *number = commandArgument(value) + KEY_CONTEXT_DEFAULT;
  // The number is set even when the result is null, so a caller may compare it but must not index
  // the contexts with it.
  return *number < table->contextCount ? &table->contexts[*number] : nullptr;
}

// A context without a title (a temporary one) goes by its name.
CharacterString contextTitle(const KeyContext *context) {
  CharacterString title;
  if (!context) return L"?";
  if (const Character *text = context->title ? context->title : context->name) title = text;
  return title.empty() ? L"?" : title;
}

CharacterString switchText(const KeyTable *table, int value) {
  unsigned number;
  return L"switch to " + contextTitle(targetContext(table, value, &number));
}

// Collecting the bindings of a context.

struct Collection {
  ListingState &state;
  unsigned sequence = 0;
  std::vector<unsigned> inlined;  // temporary contexts being collected, against loops
};

// The item's text is description and keys in one string, with descriptionLength marking the seam:
// "switch to Menu: " has 16 characters, so in "switch to Menu: A+B" the keys start at index 16.
// writeItems relies on this to print one description over several keys.
void addItem(Collection &collection, const BoundCommand *command, CharacterString description,
             const CharacterString &keys) {
  const size_t descriptionLength = description.size();
  description += keys;
  collection.state.items.push_back({
      .command = command,
      .sequence = collection.sequence++,
      .descriptionLength = descriptionLength,
      .text = std::move(description),
  });
}

void collectBindings(Collection &collection, unsigned contextNumber, const CharacterString &prefix);

void collectCommand(Collection &collection, const KeyBinding &binding, const BoundCommand *command, bool longPress,
                    const CharacterString &prefix) {
  const KeyTable *table = collection.state.table;
  if (!command->value || command->value == NO_COMMAND) return;

  CharacterString keys = prefix;
  // The prefix holds the keys pressed to get here: when A leads into a temporary context where B
  // has a long-press command, the keys are listed as "A, long B".
  if (!keys.empty()) keys += L", ";
  if (longPress) keys += L"long ";
  keys += keyCombinationText(table, binding.keyCombination);

  if (isContextCommand(command->value)) {
    unsigned number;
    const KeyContext *target = targetContext(table, command->value, &number);
    const bool looping =
        std::find(collection.inlined.begin(), collection.inlined.end(), number) != collection.inlined.end();

    // A temporary context is what the keys lead into: its bindings are
    // listed here behind these keys, unless that would go round in a loop.
    if (target && isTemporaryKeyContext(target, number) && !looping) {
      // The number stays on the stack just while its bindings are collected, so the same context
      // can be listed again behind other keys. Only a context that leads back into itself is cut
      // off, and it then becomes a "switch to" item.
      collection.inlined.push_back(number);
      collectBindings(collection, number, keys);
      collection.inlined.pop_back();
      return;
    }

    addItem(collection, command, switchText(table, command->value) + L": ", keys);
    return;
  }

  addItem(collection, command, commandDescription(command->value, !binding.keyCombination.anyKeyCount) + L": ", keys);
}

void collectBindings(Collection &collection, unsigned contextNumber, const CharacterString &prefix) {
  const KeyContext &context = collection.state.table->contexts[contextNumber];

  for (unsigned index = 0; index < context.keyBindingCount; index += 1) {
    const KeyBinding &binding = context.keyBindings[index];
    // Hidden bindings are dropped before their commands are looked at, so a temporary context is
    // not followed from them either.
    if (binding.flags & KBF_HIDDEN) continue;

    collectCommand(collection, binding, &binding.primaryCommand, false, prefix);
    collectCommand(collection, binding, &binding.secondaryCommand, true, prefix);
  }
}

// Sorting by code and then by full value puts items of equal value next to each other, as
// writeItems needs in order to merge them. The sequence is unique within a collection, so no two
// items tie and std::sort, which is not stable, still keeps equal commands in the order collected.
bool compareItems(const BindingItem &first, const BindingItem &second) {
  const unsigned firstCode = first.command->value & COMMAND_CODE_MASK;
  const unsigned secondCode = second.command->value & COMMAND_CODE_MASK;
  if (firstCode != secondCode) return firstCode < secondCode;
  if (first.command->value != second.command->value) return first.command->value < second.command->value;
  return first.sequence < second.sequence;
}

// Whether an item is listed at a code of a command group: a plain code takes
// the items of that code, a block code every item of its block (so all the
// KEY_* commands, which share one block, go out together, in code order).
bool isItemOfCode(const BindingItem &item, int code) {
  const int itemCode = item.command->value & COMMAND_CODE_MASK;
  if (commandBlock(code)) return commandBlock(itemCode) == commandBlock(code);
  return itemCode == code;
}

// Writing items: one element each, or, for several items of one command
// value, the description once with the key parts as elements below it.

bool writeItems(ListingState &state, const std::vector<size_t> &order) {
  for (size_t position = 0; position < order.size();) {
    const BindingItem &item = state.items[order[position]];
    const CharacterString description = item.text.substr(0, item.descriptionLength);

    if (!beginElement(state, 1) || !putCharacters(state, description)) return false;

    // Only neighbours are compared, which is enough because the order follows the sorted items.
    size_t next = position + 1;
    while (next < order.size() && state.items[order[next]].command->value == item.command->value) next += 1;

    if (next - position == 1) {
      if (!putCharacters(state, item.text.data() + item.descriptionLength, item.text.size() - item.descriptionLength) ||
          !finishLine(state)) {
        return false;
      }
    } else {
      if (!finishLine(state)) return false;

      for (; position < next; position += 1) {
        const BindingItem &same = state.items[order[position]];
        if (!beginElement(state, 2) ||
            !putCharacters(state, same.text.data() + same.descriptionLength,
                           same.text.size() - same.descriptionLength) ||
            !finishLine(state)) {
          return false;
        }
      }
    }

    position = next;
  }

  return true;
}

// The hooks of the command groups.

int listHotKeys(ListingState &state, const KeyContext &context) {
  for (unsigned index = 0; index < context.hotKeyCount; index += 1) {
    const HotKey &hotKey = context.hotKeys[index];
    if (hotKey.flags & HKF_HIDDEN) continue;

    const struct {
      const BoundCommand &command;
      const Character *action;
    } actions[] = {{hotKey.pressCommand, L"press"}, {hotKey.releaseCommand, L"release"}};

    // Press and release are listed separately, each only when it has a command. A switch to a
    // temporary context is named here but not followed, unlike for bindings.
    for (const auto &action : actions) {
      const int value = action.command.value;
      if (!value || value == NO_COMMAND) continue;

      CharacterString text = isContextCommand(value)
                                 ? switchText(state.table, value)
                                 : commandDescription(value, hotKey.keyValue.number != KEY_NUMBER_ANY);
      text += L": ";
      text += action.action;
      text += L' ';
      text += keyName(state.table, hotKey.keyValue);
      if (!writeElement(state, text)) return 0;
    }
  }

  return 1;
}

int listKeyboardFunctions(ListingState &state, const KeyContext &context) {
  for (unsigned index = 0; index < context.mappedKeyCount; index += 1) {
    const MappedKey &mapped = context.mappedKeys[index];
    CharacterString text = L"braille keyboard ";
    appendUtf8(text, mapped.keyboardFunction->name);
    text += L": ";
    text += keyName(state.table, mapped.keyValue);
    if (!writeElement(state, text)) return 0;
  }

  for (unsigned index = 0; index < keyboardFunctionCount; index += 1) {
    const KeyboardFunction &function = keyboardFunctionTable[index];
    // Any shared bit is enough, and superimposedBits gathers the bits of every superimpose line of
    // the context, so several functions may be listed.
    if (!(function.bits & context.superimposedBits)) continue;

    CharacterString text = L"braille keyboard ";
    appendUtf8(text, function.name);
    text += L": superimposed";
    if (!writeElement(state, text)) return 0;
  }

  return 1;
}

struct GroupHooks {
  const char *group;
  int (*before)(ListingState &state, const KeyContext &context);
  int (*after)(ListingState &state, const KeyContext &context);
};

// The names have to match those in commandGroupTable exactly; a group spelled differently simply
// gets no hooks.
const GroupHooks groupHooks[] = {
    {.group = "Special Modes", .before = nullptr, .after = listHotKeys},
    {.group = "Keyboard Input", .before = listKeyboardFunctions, .after = nullptr},
};

const GroupHooks *findGroupHooks(const char *group) {
  for (const GroupHooks &hooks : groupHooks) {
    if (std::strcmp(hooks.group, group) == 0) return &hooks;
  }
  return nullptr;
}

// Contexts and the table.

int listContext(ListingState &state, unsigned number) {
  const KeyContext &context = state.table->contexts[number];

  // A heading still waiting from an earlier context must not end up over this one, even when this
  // one has no title.
  state.sectionHeader.reset();
  if (context.title) state.sectionHeader = CharacterString(context.title);

  state.items.clear();
  Collection collection = {.state = state, .sequence = 0, .inlined = {}};
  collectBindings(collection, number, {});
  // Sorted before any index is taken: written and order refer to positions in state.items, which
  // must stay put from here on.
  std::sort(state.items.begin(), state.items.end(), compareItems);

  std::vector<bool> written(state.items.size(), false);
  std::vector<size_t> order;

  for (unsigned groupIndex = 0; groupIndex < commandGroupCount; groupIndex += 1) {
    const CommandGroupEntry &group = commandGroupTable[groupIndex];
    const GroupHooks *hooks = findGroupHooks(group.name);

    setSubsection(state, group.name);
    if (hooks && hooks->before && !hooks->before(state, context)) return 0;

    for (unsigned codeIndex = 0; codeIndex < group.count; codeIndex += 1) {
      const int code = group.codes[codeIndex];

      order.clear();
      for (size_t index = 0; index < state.items.size(); index += 1) {
        if (written[index]) continue;
        if (isItemOfCode(state.items[index], code)) {
          order.push_back(index);
          // An item goes to the first code that takes it and is not listed twice, even when a
          // later group holds a code that matches it too.
          written[index] = true;
        }
      }
      if (!writeItems(state, order)) return 0;
    }

    if (hooks && hooks->after && !hooks->after(state, context)) return 0;
    if (!endList(state)) return 0;
  }

  // What the codes of the groups did not take is still listed, so a visible binding does not go
  // missing.
  setSubsection(state, "Uncategorized Bindings");
  order.clear();
  for (size_t index = 0; index < state.items.size(); index += 1) {
    if (!written[index]) order.push_back(index);
  }
  if (!writeItems(state, order)) return 0;
  return endList(state);
}

int listNotes(ListingState &state) {
  const KeyTable *table = state.table;
  setSubsection(state, "Notes");

  for (unsigned index = 0; index < table->noteCount; index += 1) {
    const Character *note = table->notes[index];
    const Character marker = *note;

    // A leading '+' puts the note one level down: "+ more" becomes the level 2 element "more".
    // Without a marker the text is kept whole at level 1, and an empty note gives an element
    // without text.
    if (marker == L'+' || marker == L'*') {
      note += 1;
      while (*note == L' ' || *note == L'\t') note += 1;
    }

    // '*' goes on with the element before it, without a bullet of its own.
    if (marker != L'*' && !beginElement(state, marker == L'+' ? 2 : 1)) return 0;
    if (!putCharacters(state, note, std::char_traits<Character>::length(note)) || !finishLine(state)) return 0;
  }

  return endList(state);
}

bool listTable(ListingState &state) {
  const KeyTable *table = state.table;

  CharacterString title = L"Key Table";
  if (table->title) {
    title += L": ";
    title += table->title;
  }
  // Level 0 is the table title; sections use 1 and subsections 2. It is written at once rather
  // than left pending, so a table with nothing to list still gets its title.
  if (!state.methods->writeHeader(title.c_str(), 0, state.methodsData)) return false;

  if (!listNotes(state)) return false;

  // The default and menu contexts come before the added ones, and each only when the table has
  // grown as far as its number.
  for (unsigned number : {unsigned{KEY_CONTEXT_DEFAULT}, unsigned{KEY_CONTEXT_MENU}}) {
    if (number < table->contextCount && !listContext(state, number)) return false;
  }

  for (unsigned number = KEY_CONTEXT_FIRST_ADDED; number < table->contextCount; number += 1) {
    if (isTemporaryKeyContext(&table->contexts[number], number)) continue;
    if (!listContext(state, number)) return false;
  }

  return true;
}

}  // namespace
}  // namespace key_table_listing

int writeKeyTableListing(const KeyTable *table, const KeyTableListMethods *methods, KeyTableLineWriter writeLine,
                         void *data) {
  using namespace key_table_listing;

  ListingState state = {
      .table = table,
      .sectionHeader = {},
      .subsectionHeader = {},
      .line = {},
      .methods = methods ? methods : &helpScreenListMethods,
      .methodsData = data,
      .writeLine = writeLine,
      .data = data,
      .internalMethods = !methods,
      .elementLevel = 0,
      .elementBullet = L' ',
      .items = {},
  };
  // The built-in methods work on this very state, whose address can be taken only now that it
  // exists. A caller's own methods get the same data pointer as its line writer.
  if (state.internalMethods) state.methodsData = &state;

  // Strings and vectors grow throughout the listing, so running out of memory outside extendLine
  // ends up here and gives 0, like a failed write. Lines already sent stay sent.
  try {
    return listTable(state);
  } catch (const std::bad_alloc &) {
    logSystemError(ENOMEM, "malloc");
    return 0;
  }
}
