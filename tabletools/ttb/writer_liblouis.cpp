// The liblouis-style form: a character-class opcode, the character and its
// dots on each line. Aliases have no form there and are left out.
#include <cwctype>

#include "tabletools/ttb/character_enumeration.h"
#include "tabletools/ttb/table_formats.h"
#include "tabletools/ttb/table_output.h"

namespace {

// The first class that matches wins, and the answers depend on the current locale. "letter" is
// also the fallback for a character that none of the tests accept, not just for letters without
// case.
const char *characterClassOf(Character character) {
  const auto wide = static_cast<wint_t>(character);
  if (iswspace(wide)) return "space";
  if (iswdigit(wide)) return "digit";
  if (iswpunct(wide)) return "punctuation";
  if (iswlower(wide)) return "lowercase";
  if (iswupper(wide)) return "uppercase";
  return "letter";
}

// White space separates the fields of a line, so it must be escaped when it is the character being
// defined, and the backslash because it starts an escape.
bool writeLiblouisCharacter(TableOutput &output, Character character) {
  switch (character) {
    case '\\':
      return output.text("\\\\");
    case '\f':
      return output.text("\\f");
    case '\n':
      return output.text("\\n");
    case '\r':
      return output.text("\\r");
    case ' ':
      return output.text("\\s");
    case '\t':
      return output.text("\\t");
    case '\v':
      return output.text("\\v");
    default:
      break;
  }

  // '#' would begin a comment.
  if (character >= 0x21 && character <= 0x7E && character != '#') return output.byte(static_cast<char>(character));

  // The escape letter fixes the number of hex digits, so the shortest form that holds the value is
  // chosen: '#' becomes \x0023, 0x1F600 becomes \y1f600 and 0x100000 becomes \z00100000.
  const auto value = static_cast<unsigned long>(static_cast<uint32_t>(character));
  char letter = 'z';
  int width = 8;
  if (value <= 0xFFFF) {
    letter = 'x';
    width = 4;
  } else if (value <= 0xFFFFF) {
    letter = 'y';
    width = 5;
  }
  return output.format("\\%c%0*lx", letter, width, value);
}

int writeCharacterLine(const TextTableCharacterVisit *visit, void *data) {
  TableOutput &output = *static_cast<TableOutput *>(data);
  output.text(characterClassOf(visit->character));
  output.byte('\t');
  writeLiblouisCharacter(output, visit->character);
  output.byte('\t');
  // A cell without dots is still a definition; "0" is how liblouis writes a blank cell.
  if (visit->dots) {
    output.dotNumbers(visit->dots);
  } else {
    output.byte('0');
  }
  return output.byte('\n');
}

}  // namespace

// A failed header stops the run before the first character line.
int writeLiblouisTable(const char *, FILE *stream, TextTableBuild *build, const unsigned char *) {
  TableOutput output(stream);
  return output.headerComment(CommentForm::hash) && forEachTextTableCharacter(build, writeCharacterLine, &output);
}
