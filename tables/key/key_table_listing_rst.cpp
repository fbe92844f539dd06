// The reStructuredText form: headings underlined by level (with filler
// headings where a level is skipped, which the format does not allow),
// bullet lists set off by empty lines, and never two empty lines in a row.
#include <string>

#include "tables/key/key_table_listing.h"

namespace {

using CharacterString = std::basic_string<Character>;

RestructuredTextState &stateOf(void *data) { return *static_cast<RestructuredTextState *>(data); }

bool writeHeading(RestructuredTextState &state, const Character *text, int level) {
  static const Character underlines[] = {L'=', L'-', L'~'};
  const Character underline = underlines[level < 2 ? level : 2];

  if (!writeRestructuredTextLine(text, &state)) return false;
  const CharacterString rule(std::char_traits<Character>::length(text), underline);
  if (!writeRestructuredTextLine(rule.c_str(), &state)) return false;
  if (!writeRestructuredTextLine(L"", &state)) return false;

  if (level == 0) {
    if (!writeRestructuredTextLine(L".. contents::", &state)) return false;
    if (!writeRestructuredTextLine(L"", &state)) return false;
  }

  return true;
}

int writeRestructuredTextHeader(const Character *text, unsigned level, void *data) {
  RestructuredTextState &state = stateOf(data);
  const int wanted = static_cast<int>(level);

  while (state.headerLevel < wanted - 1) {
    state.headerLevel += 1;
    if (!writeHeading(state, L"\\ ", state.headerLevel)) return 0;
  }

  state.headerLevel = wanted;
  return writeHeading(state, text, wanted);
}

int beginRestructuredTextElement(unsigned level, void *data) {
  RestructuredTextState &state = stateOf(data);
  static const Character bullets[] = {L'*', L'+', L'o'};

  state.elementLevel = static_cast<int>(level);
  state.elementBullet = (level >= 1 && level <= 3) ? bullets[level - 1] : L' ';
  return writeRestructuredTextLine(L"", &state);
}

int endRestructuredTextList(void *data) {
  RestructuredTextState &state = stateOf(data);
  state.elementLevel = 0;
  return writeRestructuredTextLine(L"", &state);
}

}  // namespace

const KeyTableListMethods restructuredTextListMethods = {
    .writeHeader = writeRestructuredTextHeader,
    .beginElement = beginRestructuredTextElement,
    .endList = endRestructuredTextList,
};

int writeRestructuredTextLine(const Character *line, void *data) {
  RestructuredTextState &state = stateOf(data);
  const bool empty = !*line;

  if (empty) {
    if (state.lastLineEmpty) return 1;
    state.lastLineEmpty = true;
    return state.writeLine(line, state.data);
  }

  state.lastLineEmpty = false;
  if (state.elementLevel <= 0) return state.writeLine(line, state.data);

  // An empty line separates elements and is never indented, so the bullet
  // stays for the element's first text.
  const size_t indent = static_cast<size_t>(state.elementLevel) * 2;
  CharacterString indented(indent, L' ');
  indented[indent - 2] = state.elementBullet;
  state.elementBullet = L' ';
  indented += line;
  return state.writeLine(indented.c_str(), state.data);
}
