// A C header whose rows are macro calls, so that a program can turn the
// table into whatever it needs by defining the macros before including it.
#include "tabletools/ttb/character_enumeration.h"
#include "tabletools/ttb/table_formats.h"
#include "tabletools/ttb/table_output.h"

namespace {

struct MacroDefault {
  const char *name;
  const char *parameters;
};

// Each expands to nothing unless the including program defines it first.
constexpr MacroDefault macroDefaults[] = {
    {"VORNIX_TEXT_TABLE_BEGIN_CHARACTERS", ""},
    {"VORNIX_TEXT_TABLE_CHARACTER", "(unicode, braille, isPrimary, name)"},
    {"VORNIX_TEXT_TABLE_END_CHARACTERS", ""},
    {"VORNIX_TEXT_TABLE_BEGIN_ALIASES", ""},
    {"VORNIX_TEXT_TABLE_ALIAS", "(from, to, name)"},
    {"VORNIX_TEXT_TABLE_END_ALIASES", ""},
    {"VORNIX_TEXT_TABLE_NO_NAME", "(character)"},
};

unsigned long valueOf(Character character) { return static_cast<uint32_t>(character); }

// The platform has no character names.
bool writeName(TableOutput &output, Character character) {
  return output.format("VORNIX_TEXT_TABLE_NO_NAME(0X%08lX)", valueOf(character));
}

int writeCharacterRow(const TextTableCharacterVisit *visit, void *data) {
  TableOutput &output = *static_cast<TableOutput *>(data);
  output.format("VORNIX_TEXT_TABLE_CHARACTER(0X%08lX, 0X%02hhX, %d, ", valueOf(visit->character), visit->dots,
                visit->isPrimary ? 1 : 0);
  writeName(output, visit->character);
  return output.text(")\n");
}

int writeAliasRow(const TextTableAlias *alias, void *data) {
  TableOutput &output = *static_cast<TableOutput *>(data);
  output.format("VORNIX_TEXT_TABLE_ALIAS(0X%08lX, 0X%08lX, ", valueOf(alias->from), valueOf(alias->to));
  writeName(output, alias->from);
  return output.text(")\n");
}

}  // namespace

int writeCHeaderTable(const char *, FILE *stream, TextTableBuild *build, const unsigned char *) {
  TableOutput output(stream);
  output.headerComment(CommentForm::block);
  output.byte('\n');
  for (const MacroDefault &macro : macroDefaults) {
    output.format("#ifndef %s\n#define %s%s\n#endif\n\n", macro.name, macro.name, macro.parameters);
  }
  if (!output.ok()) return 0;

  output.text("VORNIX_TEXT_TABLE_BEGIN_CHARACTERS\n");
  if (!forEachTextTableCharacter(build, writeCharacterRow, &output)) return 0;
  output.text("VORNIX_TEXT_TABLE_END_CHARACTERS\n\n");

  output.text("VORNIX_TEXT_TABLE_BEGIN_ALIASES\n");
  if (!forEachTextTableAlias(build, writeAliasRow, &output)) return 0;
  return output.text("VORNIX_TEXT_TABLE_END_ALIASES\n\n");
}
