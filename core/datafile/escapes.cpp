// String operands: the operand with its escapes expanded into a bounded
// counted string.
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/datafile/datafile.h"
#include "core/datafile/directives.h"
#include "core/datafile/private.h"

namespace {

// Copies an operand into a counted string, replacing each backslash sequence by the characters it
// stands for. The loop in expand passes plain characters to put and hands a backslash to
// expandEscape, which picks the routine for the letter after it. All output goes through put,
// which enforces the length limit, and malformed sequences end in invalid, which logs and returns
// false. The first failure ends the whole expansion. The position in the input, the start of the
// current escape and the output count are shared by these steps, so one object serves one
// expansion.
class EscapeExpander {
 public:
  EscapeExpander(DataFile *file, CountedString *string, const Character *characters, unsigned length,
                 bool excludeUnicode)
      : file_(file), string_(string), characters_(characters), length_(length), excludeUnicode_(excludeUnicode) {}

  // On failure the terminator and length are not written, so the string must not be used.
  bool expand() {
    while (index_ < length_) {
      Character character = characters_[index_];
      if (character != '\\') {
        index_ += 1;
        if (!put(character)) return false;
      } else if (!expandEscape()) {
        return false;
      }
    }
    // The count can equal COUNTED_STRING_LIMIT here, so the array needs one element beyond the
    // limit for the terminator. The length is kept in an unsigned char, which holds it only while
    // the limit is at most 255.
    string_->characters[count_] = 0;
    string_->length = static_cast<unsigned char>(count_);
    return true;
  }

 private:
  bool put(Character character) {
    if (count_ == COUNTED_STRING_LIMIT) {
      logDataFileProblem(file_, "string operand too long");
      return false;
    }
    string_->characters[count_++] = character;
    return true;
  }

  // The text from the backslash up to (not including) end is quoted.
  bool invalid(unsigned end) {
    std::string text = utf8FromCharacters(characters_ + start_, end - start_);
    logDataFileProblem(file_, "%s: %.*s", "invalid escape sequence", static_cast<int>(text.size()), text.data());
    return false;
  }

  // Exactly count digits; a value the character type must not carry (beyond
  // Unicode, or a surrogate) is refused like a bad digit.
  bool putNumber(unsigned count, EscapeDigitParser parser) {
    // The parser shifts each digit into the value: for \x41 it becomes 4, then 4 * 16 + 1 = 65,
    // the letter A.
    unsigned long value = 0;
    for (unsigned digit = 0; digit < count; digit += 1) {
      if (index_ == length_) return invalid(length_);
      // The index is still on the bad digit, so adding one includes that digit in the quoted text.
      if (!parser(characters_[index_], &value)) return invalid(index_ + 1);
      index_ += 1;
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return invalid(index_);
    return put(static_cast<Character>(value));
  }

  // The index of the closing character, or length when there is none.
  unsigned findClosing(Character closing) const {
    unsigned index = index_;
    while (index < length_ && characters_[index] != closing) index += 1;
    return index;
  }

  bool putVariable() {
    unsigned closing = findClosing('}');
    if (closing == length_) return invalid(length_);
    OperandSpan name = {characters_ + index_, closing - index_};
    // Without a file there are no scopes to search, so every variable escape is then invalid.
    const DataVariable *variable = file_ ? lookupVariable(file_, name) : nullptr;
    if (!variable) return invalid(closing + 1);
    index_ = closing + 1;
    // The value is copied as it stands: a backslash inside it is not expanded again. Its
    // characters count towards the same length limit.
    for (unsigned index = 0; index < variable->valueLength; index += 1) {
      if (!put(variable->value[index])) return false;
    }
    return true;
  }

  bool putNamedCharacter() {
    unsigned closing = findClosing('>');
    if (closing == length_) return invalid(length_);
    // '_' stands for a blank, which an operand cannot hold.
    std::vector<Character> name(characters_ + index_, characters_ + closing);
    for (Character &character : name) {
      if (character == '_') character = ' ';
    }
    std::string utf8 = utf8FromCharacters(name.data(), static_cast<unsigned>(name.size()));
    Character character;
    // The index has not moved past the name yet, but invalid quotes from the backslash, so the
    // message shows the whole sequence with its closing bracket.
    if (!findCharacterByName(&character, utf8.c_str())) return invalid(closing + 1);
    index_ = closing + 1;
    return put(character);
  }

  bool expandEscape() {
    // Remembered before the index moves, because invalid quotes from here.
    start_ = index_;
    index_ += 1;
    // A backslash as the last character has no letter to select an escape.
    if (index_ == length_) return invalid(length_);
    Character letter = characters_[index_];
    index_ += 1;

    switch (letter) {
      case '\\':
      // A bare # at the start of a line makes it a comment, so an operand beginning with one there
      // needs this escape.
      case '#':
        return put(letter);
      case 'b':
        return put('\b');
      case 'f':
        return put('\f');
      case 'n':
        return put('\n');
      case 'r':
        return put('\r');
      // Operands end at a blank, so a space inside one has to be written as \s.
      case 's':
        return put(' ');
      case 't':
        return put('\t');
      case 'v':
        return put('\v');
      case 'o':
        return putNumber(3, parseOctalDigit);
      case 'x':
      case 'X':
        return putNumber(2, parseHexDigit);
      case 'u':
        // Refused before any digit is read, so only the backslash and the letter are quoted.
        if (excludeUnicode_) return invalid(index_);
        return putNumber(4, parseHexDigit);
      case 'U':
        if (excludeUnicode_) return invalid(index_);
        return putNumber(8, parseHexDigit);
      case '{':
        return putVariable();
      case '<':
        if (excludeUnicode_) return invalid(index_);
        return putNamedCharacter();
      default:
        return invalid(index_);
    }
  }

  DataFile *file_;
  CountedString *string_;
  const Character *characters_;
  unsigned length_;
  bool excludeUnicode_;
  unsigned index_ = 0;
  unsigned start_ = 0;
  unsigned count_ = 0;
};

}  // namespace

int expandEscapes(DataFile *file, CountedString *string, const Character *characters, unsigned length,
                  int excludeUnicode) {
  return EscapeExpander(file, string, characters, length, excludeUnicode != 0).expand();
}

int takeStringOperand(DataFile *file, CountedString *string, int excludeUnicode, const char *description) {
  OperandSpan operand;
  // A missing operand and a bad escape both give 0. In the second case the cursor is already past
  // the operand.
  if (!takeOperand(file, &operand, description)) return 0;
  return expandEscapes(file, string, operand.characters, operand.length, excludeUnicode);
}
