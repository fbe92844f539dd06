// The ".ttb" source form: one "char" or "glyph" line per character, one
// "alias" line per alias, each with a comment showing what it defines.
#include "tabletools/ttb/character_enumeration.h"
#include "tabletools/ttb/table_formats.h"
#include "tabletools/ttb/table_output.h"

namespace {

// The row's result is that of its last write, so it counts on TableOutput to remember an earlier
// failure.
int writeCharacterLine(const TextTableCharacterVisit *visit, void *data) {
  TableOutput &output = *static_cast<TableOutput *>(data);
  output.text(visit->isPrimary ? "char" : "glyph");
  output.byte('\t');
  output.hexEscape(visit->character);
  output.text("\t(");
  // A lowered dot leaves a space, so the parentheses stay aligned: dots 0x05 give "(1 3     )".
  for (unsigned dot = 0; dot < 8; ++dot) output.byte(visit->dots & (1u << dot) ? static_cast<char>('1' + dot) : ' ');
  output.text(")\t#");
  // The comment shows the code in the character set only when one was given. Code 0x41 adds " 41";
  // a character without a code gets three spaces, the same width, so the patterns after it stay in
  // line.
  if (haveTextTableCharset()) {
    if (visit->code >= 0) {
      output.format(" %0*X", 2, static_cast<unsigned>(visit->code));
    } else {
      output.text("   ");
    }
  }
  output.byte(' ');
  output.character(braillePatternCharacter(visit->dots));
  output.characterDescription(visit->character);
  return output.byte('\n');
}

// The description is that of the character being aliased, not of its target.
int writeAliasLine(const TextTableAlias *alias, void *data) {
  TableOutput &output = *static_cast<TableOutput *>(data);
  output.text("alias\t");
  output.hexEscape(alias->from);
  output.byte('\t');
  output.hexEscape(alias->to);
  output.text("\t#");
  output.characterDescription(alias->from);
  return output.byte('\n');
}

}  // namespace

// The steps run in order and stop at the first failure, so the aliases follow all the character
// lines.
int writeTtbTable(const char *, FILE *stream, TextTableBuild *build, const unsigned char *) {
  TableOutput output(stream);
  return output.headerComment(CommentForm::hash) && forEachTextTableCharacter(build, writeCharacterLine, &output) &&
         forEachTextTableAlias(build, writeAliasLine, &output);
}
