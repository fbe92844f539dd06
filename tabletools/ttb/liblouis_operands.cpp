// Operands of the liblouis-style form.
#include "tabletools/ttb/liblouis_operands.h"

#include <string>

#include "core/utf8.h"

namespace {

// The highest code point; a larger escape value names no character.
constexpr unsigned long unicodeLimit = 0x10FFFF;

// The text runs from the start of the operand up to end, not just over the escape: for ab\qc it is
// ab\q.
void reportEscape(DataFile *file, const OperandSpan &operand, const Character *end) {
  const std::string text = utf8FromCharacters(operand.characters, static_cast<size_t>(end - operand.characters));
  logDataFileProblem(file, "unknown escape sequence: %.*s", static_cast<int>(text.size()), text.c_str());
}

Character simpleEscape(Character letter) {
  // Setting bit 0x20 folds ASCII capitals to small letters, so \N and \n mean the same. A result
  // of 0 tells the caller that the letter is no simple escape.
  switch (letter | 0x20) {
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 's':
      return ' ';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    default:
      return 0;
  }
}

}  // namespace

bool takeLiblouisCharacters(DataFile *file, unsigned count, const char *description,
                            std::vector<LiblouisCharacter> &characters) {
  OperandSpan operand;
  if (!takeOperand(file, &operand, description)) return false;

  const Character *next = operand.characters;
  const Character *end = operand.characters + operand.length;
  // The vector's own size is the count, so it must arrive empty. Invalid places count too, and
  // whatever the operand holds beyond count is ignored.
  while (characters.size() < count && next < end) {
    Character character = *next++;
    if (character != '\\') {
      characters.push_back({character, true});
      continue;
    }

    if (next == end) {
      reportEscape(file, operand, end);
      characters.push_back({0, false});
      continue;
    }

    const Character letter = *next++;
    if (letter == '\\') {
      characters.push_back({'\\', true});
    } else if (const Character value = letter < 0x80 ? simpleEscape(letter) : 0) {
      characters.push_back({value, true});
    } else if ((letter | 0x20) == 'x') {
      const Character *digits = next;
      unsigned long value = 0;
      bool tooLarge = false;
      // Digits are taken for as long as they last: \x41b is the one character 0x41B, not A
      // followed by b.
      while (next < end && parseHexDigit(*next, &value)) {
        if (value > unicodeLimit) {
          tooLarge = true;
          // Held just above the limit so that further digits cannot overflow the value while the
          // rest of them are consumed.
          value = unicodeLimit + 1;
        }
        ++next;
      }

      if (tooLarge) {
        // Not a character at all: the line is dropped.
        reportEscape(file, operand, digits);
        return false;
      }
      // The character that was not a digit has not been consumed, so in \xg the g is read next as
      // a character of its own.
      if (next == digits) {
        reportEscape(file, operand, next);
        characters.push_back({0, false});
      } else {
        characters.push_back({static_cast<Character>(value), true});
      }
    } else {
      reportEscape(file, operand, next);
      characters.push_back({0, false});
    }
  }
  return true;
}

bool takeLiblouisDots(DataFile *file, const char *description, unsigned char *dots) {
  *dots = 0;
  OperandSpan operand;
  // Without an operand the character still gets a cell: an empty one.
  if (!takeOperand(file, &operand, description)) return true;

  for (unsigned index = 0; index < operand.length; ++index) {
    const Character character = operand.characters[index];
    // Dot n sets bit n - 1: 145 gives 0x01 | 0x08 | 0x10 = 0x19. A character that is neither 1 to
    // 8 nor a hyphen sets nothing, so 0 gives an empty cell.
    if (character >= '1' && character <= '8') {
      *dots |= static_cast<unsigned char>(1u << (character - '1'));
    } else if (character == '-') {
      const std::string text = utf8FromCharacters(operand.characters, operand.length);
      logDataFileProblem(file, "no support for multi-cell %.*s", static_cast<int>(text.size()), text.c_str());
      // The dots before the hyphen are already in *dots, so it means nothing to the caller after
      // false.
      return false;
    }
  }
  return true;
}
