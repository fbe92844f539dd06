// An X compose file: each dot pattern's braille keysym composes the
// character it reads back as.
#include "tabletools/ttb/character_enumeration.h"
#include "tabletools/ttb/table_formats.h"
#include "tabletools/ttb/table_output.h"

namespace {

int writeComposeLine(const TextTableCharacterVisit *visit, void *data) {
  // A pattern composes one character: the one it reads back as.
  if (!visit->isPrimary) return 1;

  TableOutput &output = *static_cast<TableOutput *>(data);
  output.text("<braille_");
  if (visit->dots) {
    output.text("dots_");
    output.dotNumbers(visit->dots);
  } else {
    output.text("blank");
  }
  output.text("> : \"");

  switch (visit->character) {
    case '\n':
      output.text("\\n");
      break;
    case '\r':
      output.text("\\r");
      break;
    case '"':
    case '\\':
      output.byte('\\');
      output.byte(static_cast<char>(visit->character));
      break;
    default:
      output.character(visit->character);
      break;
  }
  return output.text("\"\n");
}

}  // namespace

int writeXComposeTable(const char *, FILE *stream, TextTableBuild *build, const unsigned char *) {
  TableOutput output(stream);
  return output.headerComment(CommentForm::hash) && forEachTextTableCharacter(build, writeComposeLine, &output);
}
