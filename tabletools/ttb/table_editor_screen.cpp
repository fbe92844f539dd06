// The editor's screen: the commands with what each would do now, the
// current character and its dots.
#include <cstdio>
#include <cwctype>
#include <new>
#include <string>

#include "core/charset.h"
#include "core/utf8.h"
#include "tabletools/ttb/table_editor.h"
#include "tabletools/ttb/table_output.h"

namespace {

// Two dot commands side by side are this wide: "^R: raise dot 1" and its four spaces make 19, and
// twice 19 is 38. The second command of the upper rows therefore starts in the same column as ^T,
// ^Y, ^A and ^Z below.
constexpr int commandColumnWidth = 38;

// Writes two keys that share an object, such as "^D/^F: prev/next unicode char", then pads with
// spaces up to the width. That text is 29 long, so nine spaces follow at width 38; a width of 0
// adds none.
void writeEditorCommandPair(const char *key1, const char *word1, const char *key2, const char *word2,
                            const char *object, const char *noun, int width) {
  const char *separator = key1 && key2 ? "/" : "";
  int length = std::printf("%s%s%s: %s%s%s %s %s", key1, separator, key2, word1, separator, word2, object, noun);
  for (; length < width; ++length) std::fputc(' ', stdout);
}

// A null result has two meanings, no character for the current code or a character without a
// definition; haveCharacter, set on every call, tells them apart.
const unsigned char *definedCell(const TextTableEditor &editor, bool *haveCharacter) {
  Character character;
  *haveCharacter = getEditorCharacter(editor, &character);
  return *haveCharacter ? textTableBuildCell(editor.build, character) : nullptr;
}

// Dots count from 1 and bits from 0, so dot 4 is tested with 0x08. "lower" and "raise" are equally
// long, which keeps the columns in line whatever the dots are.
void writeDotCommand(const char *key, unsigned dot, unsigned char dots) {
  std::printf("%s: %s dot %u    ", key, dots & (1u << (dot - 1)) ? "lower" : "raise", dot);
}

// The words for ^T follow the state of the cell: none yet, one with dots, or an empty one. The
// null test must come before the cell is read.
const char *definitionAction(const unsigned char *cell, bool haveCharacter) {
  if (!haveCharacter) return "";
  if (!cell) return "define character (empty cell)";
  return *cell ? "clear all dots" : "undefine character";
}

// Null when there is no character or it has no other case, and the text after ^Y is then left out.
// The tests use the character classes of the current locale.
const char *caseAction(const TextTableEditor &editor) {
  Character character;
  if (!getEditorCharacter(editor, &character)) return nullptr;
  const auto wide = static_cast<wint_t>(character);
  if (!iswalpha(wide)) return nullptr;
  if (iswupper(wide)) return "lowercase";
  if (iswlower(wide)) return "uppercase";
  return nullptr;
}

// Each character is encoded here, so the bytes are UTF-8 whatever the locale.
void writeCharacters(const std::wstring &line) {
  char buffer[UTF8_SIZE];
  for (const Character character : line) {
    std::fwrite(buffer, 1, encodeUtf8Character(static_cast<uint32_t>(character), buffer), stdout);
  }
}

char dotMark(unsigned char dots, unsigned dot) { return dots & (1u << (dot - 1)) ? '#' : ' '; }

}  // namespace

// Without a cell, the pattern, the brackets and the dots all become spaces, so the line keeps its
// length from one character to the next.
std::wstring formatEditorCharacterLine(const TextTableEditor &editor) {
  Character character;
  const bool haveCharacter = getEditorCharacter(editor, &character);
  // With a character set the line is built from the code and converted
  // through the set afterwards; in the "unicode" mode the code is the character.
  const Character value = editor.current;
  const unsigned char *cell = haveCharacter ? textTableBuildCell(editor.build, character) : nullptr;

  // Control characters are shown the way a terminal echoes them.
  Character prefix = ' ';
  Character shown = value;
  // Code 0x01 is shown as ^A, since 0x01 + 0x40 is 0x41, and 0x85 as '~' with 0xC5. The sum does
  // not suit 0x7F, which takes '?' instead. A plain '^' is doubled.
  if (value < 0x20) {
    prefix = '^';
    shown = value + 0x40;
  } else if (value >= 0x80 && value < 0xA0) {
    prefix = '~';
    shown = value + 0x40;
  } else if (value == 0x7F) {
    prefix = '^';
    shown = '?';
  } else if (value == '^') {
    prefix = '^';
  }

  char digits[16];
  std::snprintf(digits, sizeof(digits), "%04lX", static_cast<unsigned long>(static_cast<uint32_t>(value)));

  std::wstring line;
  for (const char *digit = digits; *digit; ++digit) line += static_cast<Character>(*digit);
  line += ' ';
  line += prefix;
  line += shown;
  line += ' ';
  // The place is measured because the digits can grow past four: it is 8 for 0041 but 9 for 1F600.
  const size_t patternPlace = line.size();
  line += cell ? braillePatternCharacter(*cell) : ' ';
  line += ' ';
  line += cell ? '[' : ' ';
  for (unsigned dot = 0; dot < 8; ++dot) {
    // Each dot keeps its own place, so a cell of 0x05 gives "1 3" and five spaces.
    line += cell && (*cell & (1u << dot)) ? static_cast<Character>('1' + dot) : ' ';
  }
  line += cell ? ']' : ' ';

  if (editor.charset) {
    // The pattern character is already the character that shows it.
    for (size_t place = 0; place < line.size(); ++place) {
      if (place == patternPlace) continue;
      const int unicode = mapCharToUnicode(line[place]);
      // A code that the set cannot map becomes a space, which keeps the columns after it in place.
      line[place] = unicode < 0 ? ' ' : unicode;
    }
  }
  return line;
}

bool drawEditorScreen(const TextTableEditor &editor) {
  std::wstring characterLine;
  // The line is built before anything is printed, so running out of memory returns false without
  // leaving a half-drawn screen.
  try {
    characterLine = formatEditorCharacterLine(editor);
  } catch (const std::bad_alloc &) {
    return false;
  }

  bool haveCharacter;
  const unsigned char *cell = definedCell(editor, &haveCharacter);
  // An undefined character is drawn like an empty cell, with a blank box and "raise" for every
  // dot; the text after ^T tells the two apart.
  const unsigned char dots = cell ? *cell : 0;
  const char *set = editor.charset ? editor.charset : "unicode";

  std::fputs("\r\n\v", stdout);
  writeEditorCommandPair("^D", "prev", "^F", "next", set, "char", commandColumnWidth);
  writeEditorCommandPair("^J", "prev", "^K", "next", "defined", "char", 0);
  std::fputc('\n', stdout);
  writeEditorCommandPair("^S", "first", "^G", "last", set, "char", commandColumnWidth);
  writeEditorCommandPair("^H", "first", "^L", "last", "defined", "char", 0);
  std::fputs("\n\n", stdout);

  writeDotCommand("^R", 1, dots);
  writeDotCommand("^U", 4, dots);
  std::printf("%s: %s\n", "^T", definitionAction(cell, haveCharacter));

  writeDotCommand("^E", 2, dots);
  writeDotCommand("^I", 5, dots);
  std::printf("%s:", "^Y");
  if (const char *other = caseAction(editor)) std::printf(" switch to %s equivalent", other);
  std::fputc('\n', stdout);

  writeDotCommand("^W", 3, dots);
  writeDotCommand("^O", 6, dots);
  std::printf("%s: %s\n", "^A", editor.unsaved ? "save table" : "");

  writeDotCommand("^Q", 7, dots);
  writeDotCommand("^P", 8, dots);
  std::printf("%s: exit table editor", "^Z");
  if (editor.unsaved) std::fputs(" (unsaved changes)", stdout);
  std::fputs("\n\n", stdout);

  if (editor.charset) std::printf("%02X: %s\n", static_cast<unsigned>(editor.current), editor.charset);

  writeCharacters(characterLine);
  std::fputc('\n', stdout);

  std::fputs(" +---+ \n", stdout);
  std::printf("1|%c %c|4\n", dotMark(dots, 1), dotMark(dots, 4));
  std::printf("2|%c %c|5\n", dotMark(dots, 2), dotMark(dots, 5));
  std::printf("3|%c %c|6\n", dotMark(dots, 3), dotMark(dots, 6));
  std::printf("7|%c %c|8\n", dotMark(dots, 7), dotMark(dots, 8));
  std::fputs(" +---+ \n", stdout);

  // A screen that can no longer be written ends the editor.
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}
