// Writers of the data-file syntax: escaped text and cells as dot numbers,
// for the tools that write tables.
#include <array>
#include <cstdint>
#include <cwctype>

#include "core/datafile/datafile.h"
#include "core/utf8.h"

// The characters written back as a backslash and a letter.
static constexpr auto escapeLetters = [] {
  // Indexed by the character itself, with the backslash as the last index. A zero entry means that
  // no letter escape is used.
  std::array<char, '\\' + 1> letters{};
  letters[' '] = 's';
  letters['\\'] = '\\';
  return letters;
}();

int writeHexEscape(FILE *stream, Character character) {
  unsigned long value = static_cast<uint32_t>(character);
  const char *format = value < 0x100 ? "\\x%02lX" : value < 0x10000 ? "\\u%04lX" : "\\U%08lX";
  return fprintf(stream, format, value) >= 0;
}

int writeEscapedCharacter(FILE *stream, Character character) {
  // The range is tested before the table is indexed, since most characters lie beyond its end.
  if (character >= 0 && character <= '\\' && escapeLetters[character]) {
    return fprintf(stream, "\\%c", escapeLetters[character]) >= 0;
  }
  wint_t wide = static_cast<wint_t>(character);
  // Other white space could split the operand when read back, so it is written in hex: a tab
  // becomes \x09. The plain space was already written as \s above.
  if (iswspace(wide) || iswcntrl(wide)) return writeHexEscape(stream, character);
  return writeCharacterUtf8(stream, character);
}

int writeEscapedText(FILE *stream, const Character *characters, size_t count) {
  for (size_t index = 0; index < count; index += 1) {
    if (!writeEscapedCharacter(stream, characters[index])) return 0;
  }
  return 1;
}

int writeCellDotNumbers(FILE *stream, unsigned char cell) {
  // Bit 0 is dot 1, so 0x05 gives 13. An empty cell writes nothing.
  for (unsigned dot = 0; dot < 8; dot += 1) {
    if ((cell & (1u << dot)) && fprintf(stream, "%u", dot + 1) < 0) return 0;
  }
  return 1;
}

int writeCellDots(FILE *stream, unsigned char cell) {
  // An empty cell needs a digit of its own, or it would vanish between the dashes of
  // writeCellsAsDots.
  if (!cell) return fputc('0', stream) != EOF;
  return writeCellDotNumbers(stream, cell);
}

int writeCellsAsDots(FILE *stream, const unsigned char *cells, size_t count) {
  for (size_t index = 0; index < count; index += 1) {
    // Dashes go between cells only: 0x05, 0 and 0x80 give 13-0-8.
    if (index && fputc('-', stream) == EOF) return 0;
    if (!writeCellDots(stream, cells[index])) return 0;
  }
  return 1;
}

// Nothing is escaped here, so blanks and backslashes come out as they are.
int writeTextAsUtf8(FILE *stream, const Character *characters, size_t count) {
  for (size_t index = 0; index < count; index += 1) {
    if (!writeCharacterUtf8(stream, characters[index])) return 0;
  }
  return 1;
}
