// The jbt form: the code point and the dot numbers of each character.
#include "tabletools/ttb/character_enumeration.h"
#include "tabletools/ttb/table_formats.h"
#include "tabletools/ttb/table_output.h"

namespace {

int writeCharacterLine(const TextTableCharacterVisit *visit, void *data) {
  TableOutput &output = *static_cast<TableOutput *>(data);
  output.format("U+%04lX=", static_cast<unsigned long>(static_cast<uint32_t>(visit->character)));
  output.dotNumbers(visit->dots);
  return output.byte('\n');
}

}  // namespace

int writeJbtTable(const char *, FILE *stream, TextTableBuild *build, const unsigned char *) {
  TableOutput output(stream);
  return output.headerComment(CommentForm::semicolon) && forEachTextTableCharacter(build, writeCharacterLine, &output);
}
