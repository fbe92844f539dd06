// Describing a command code in words: its row's description, the toggle
// state, the argument and the modifiers it carries; and the debug log lines
// of the commands carried out.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "core/format.h"
#include "core/log.h"
#include "tables/commands/command_table.h"

namespace {

// Writes a command code as words into a caller's fixed buffer, and logs commands in that form. The
// code's table row decides by its flags which pieces follow the description: a toggle state, an
// argument, modifier names. The pieces go through DescriptionText; a nested formatter writes at
// its end() and is then counted in by advance(). The lengths returned are those of the text in the
// buffer, not of the text wanted, so a cut cannot be told from them.
constexpr size_t commandTextSize = 0x100;

// Text built into the caller's buffer: what does not fit is cut, and the
// buffer always holds a terminated string (when it has any room).
class DescriptionText {
 public:
  DescriptionText(char *buffer, size_t size) : buffer_(buffer), size_(size) {
    if (size_) buffer_[0] = 0;
  }

  void append(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    // The room includes the terminator's byte, so a room of 1 means that the buffer is full.
    if (room() <= 1) return;
    va_list arguments;
    va_start(arguments, format);
    const int count = formatVariableString(end(), room(), format, arguments);
    va_end(arguments);
    if (count > 0) advance(static_cast<size_t>(count));
  }

  void appendText(const char *text, size_t count) {
    if (room() <= 1) return;
    count = std::min(count, room() - 1);
    memcpy(end(), text, count);
    advance(count);
  }

  char *end() { return buffer_ + length_; }
  // Cannot wrap: advance() keeps the length below the size, and with a size of 0 the length stays
  // 0.
  size_t room() const { return size_ - length_; }
  size_t length() const { return length_; }

  // Takes in what another formatter wrote at end().
  void advance(size_t count) {
    // With a size of 0, the size_ - 1 below would wrap to a huge number and the terminator would
    // land outside the buffer.
    if (!size_) return;
    // With a size of 8, a length of 5 and a count of 6, the length becomes 7 and the terminator
    // takes the last byte.
    length_ = std::min(length_ + count, size_ - 1);
    buffer_[length_] = 0;
  }

 private:
  char *buffer_;
  size_t size_;
  size_t length_ = 0;
};

// A toggle row's description names both states, "frozen/unfrozen"; a code
// that asks for one state keeps only that word.
void appendToggleDescription(DescriptionText &text, const char *description, int code) {
  const char *slash = strchr(description, '/');
  // Without a slash there is no word to choose, and without a state in the code both words stay.
  if (!slash || !(code & COMMAND_FLAG_TOGGLE_MASK)) {
    text.appendText(description, strlen(description));
    return;
  }

  // "set cursor shown/hidden now" becomes "set cursor shown now" for on: the text up to the slash,
  // then the rest from the next space. For off it becomes "set cursor hidden now": the text before
  // the word that ends at the slash, then all that follows the slash. A code with both bits counts
  // as on.
  if (code & COMMAND_FLAG_TOGGLE_ON) {
    const char *after = slash + 1;
    while (*after && *after != ' ') ++after;
    text.appendText(description, slash - description);
    text.appendText(after, strlen(after));
  } else {
    const char *before = slash;
    while (before > description && before[-1] != ' ') --before;
    text.appendText(description, before - description);
    text.appendText(slash + 1, strlen(slash + 1));
  }
}

unsigned highByte(int code) { return (static_cast<unsigned>(code) >> COMMAND_HIGH_BYTE_SHIFT) & 0xFF; }

void appendModifiers(DescriptionText &text, int code, const CommandModifierEntry *modifiers) {
  // The callee lays its own DescriptionText over the rest of the buffer, so what it returns is
  // just the length it added.
  text.advance(appendModifierNames(text.end(), text.room(), code, modifiers));
}

void appendBrailleArgument(DescriptionText &text, int code) {
  text.append(" [");
  // "space" is written only when neither a dot nor the space flag is set. Dot bits 0x05 give
  // "[13]", and "[C13]" with the flag.
  if (!(code & (COMMAND_FLAG_SPACE | COMMAND_ARGUMENT_MASK))) {
    text.append("space");
  } else {
    if (code & COMMAND_FLAG_SPACE) text.append("C");
    for (unsigned dot = 0; dot < 8; ++dot) {
      if (code & (1 << dot)) text.append("%u", dot + 1);
    }
  }
  text.append("]");
}

void appendArgument(DescriptionText &text, const CommandRow *row, int code, int options) {
  const unsigned argument = static_cast<unsigned>(code) & COMMAND_ARGUMENT_MASK;
  const uint16_t flags = row->flags;

  // At most one kind of argument is shown, and the order of the tests decides for a row with
  // several flags. For a character, argument 0x41 and high byte 0x20 give U+2041.
  if (flags & COMMAND_ROW_CHARACTER) {
    text.append(" [U+%04X]", argument | (highByte(code) << 8));
  } else if (flags & COMMAND_ROW_BRAILLE) {
    appendBrailleArgument(text, code);
  } else if (flags & COMMAND_ROW_KEYCODE) {
    text.append(" [\\X%02X]", argument);
  } else if ((flags & COMMAND_ROW_COLUMN) && !(flags & COMMAND_ROW_ROUTING) &&
             (argument == COMMAND_ARGUMENT_MASK || (argument == 0 && (options & COMMAND_DESCRIBE_CURSOR)))) {
    // An argument with all its bits set stands for the cursor; zero does so only when the caller
    // passed COMMAND_DESCRIBE_CURSOR. Routing rows are kept out and get a number below.
    text.append(" at cursor");
  } else if (flags & (COMMAND_ROW_COLUMN | COMMAND_ROW_ROW | COMMAND_ROW_OFFSET)) {
    const unsigned value = argument | (highByte(code) << 8);
    // Counted from 1, starting at the row's own base: if the row's code has 0x10 in its argument
    // bits, a value of 0x12 is shown as "#3".
    text.append(" #%u", value - (row->code & COMMAND_ARGUMENT_MASK) + 1);
  } else if (flags & COMMAND_ROW_RANGE) {
    // Both ends are shown as they are stored, without the 1 added above.
    text.append(" #%u-%u", argument, highByte(code));
  }

  if (flags & COMMAND_ROW_INPUT) appendModifiers(text, code, commandModifiersInput);
  if (flags & COMMAND_ROW_CHARACTER) appendModifiers(text, code, commandModifiersCharacter);
  if (flags & COMMAND_ROW_KEYCODE) appendModifiers(text, code, commandModifiersKeycode);
}

}  // namespace

size_t appendModifierNames(char *buffer, size_t size, int code, const CommandModifierEntry *modifiers) {
  DescriptionText text(buffer, size);
  // The list ends at an entry without a name. When no modifier matches, the result is an empty
  // string and a length of 0.
  for (const CommandModifierEntry *modifier = modifiers; modifier->name; ++modifier) {
    if (code & modifier->bit) text.append(" + %s", modifier->name);
  }
  return text.length();
}

size_t formatCommandDescription(int code, char *buffer, size_t size, int options) {
  DescriptionText text(buffer, size);
  const CommandRow *row = lookupCommand(code);

  if (!row) {
    // A code without a row still gives a text with its hex digits, whatever the options are.
    text.append("%s: %06X", "unknown command", static_cast<unsigned>(code));
    return text.length();
  }

  if (options & COMMAND_DESCRIBE_NAME) text.append("%s: ", row->name);

  if (row->flags & COMMAND_ROW_TOGGLE) {
    appendToggleDescription(text, row->description, code);
  } else {
    text.appendText(row->description, strlen(row->description));
  }

  // Input, character and keycode modifiers are written along with the argument, so a caller that
  // leaves this option out loses them too; the three kinds below are shown either way.
  if (options & COMMAND_DESCRIBE_ARGUMENT) appendArgument(text, row, code, options);

  if (row->flags & COMMAND_ROW_MOTION) appendModifiers(text, code, commandModifiersMotion);
  if (row->flags & COMMAND_ROW_ROW) appendModifiers(text, code, commandModifiersRow);
  if (row->flags & COMMAND_ROW_VERTICAL) appendModifiers(text, code, commandModifiersVertical);
  return text.length();
}

size_t formatCommandCode(char *buffer, size_t size, int code) {
  DescriptionText text(buffer, size);
  text.append("%06X (", static_cast<unsigned>(code));
  // The description goes straight into the rest of this buffer. If it fills that up, the closing
  // bracket is dropped.
  text.advance(
      formatCommandDescription(code, text.end(), text.room(), COMMAND_DESCRIBE_NAME | COMMAND_DESCRIBE_ARGUMENT));
  text.append(")");
  return text.length();
}

void logCommand(int code) {
  char text[commandTextSize];
  formatCommandCode(text, sizeof(text), code);
  logPrintf(LOG_DEBUG, "command: %s", text);
}

void logTransformedCommand(int oldCode, int newCode) {
  // Two buffers, because both texts have to stand at once for the single log line.
  char oldText[commandTextSize];
  char newText[commandTextSize];
  formatCommandCode(oldText, sizeof(oldText), oldCode);
  formatCommandCode(newText, sizeof(newText), newCode);
  logPrintf(LOG_DEBUG, "command: %s -> %s", oldText, newText);
}
