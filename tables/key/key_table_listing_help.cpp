// The help-screen form: plain headings underlined for the top two levels,
// list elements indented by the engine with '*', '+' and '-' bullets.
#include "tables/key/key_table_listing_private.h"

namespace key_table_listing {
namespace {

// Lays out headings and lists for the help screen by working on the listing's own state, which
// arrives as the data pointer. Beginning an element writes nothing: it only stores the level and
// bullet for later lines. Ending the list clears that level and writes an empty line.
int writeHelpHeader(const Character *text, unsigned level, void *data) {
  ListingState &state = *static_cast<ListingState *>(data);
  if (!writeListingLine(state, text)) return 0;

  if (level <= 1) {
    const CharacterString underline(std::char_traits<Character>::length(text), level == 0 ? L'=' : L'-');
    if (!writeListingLine(state, underline.c_str())) return 0;
    if (!writeListingLine(state, L"")) return 0;
  }

  return 1;
}

int beginHelpElement(unsigned level, void *data) {
  ListingState &state = *static_cast<ListingState *>(data);
  static const Character bullets[] = {L'*', L'+', L'-'};

  state.elementLevel = level;
  state.elementBullet = (level >= 1 && level <= 3) ? bullets[level - 1] : L' ';
  return 1;
}

int endHelpList(void *data) {
  ListingState &state = *static_cast<ListingState *>(data);
  // Level 0 means no list is open, so a repeated call adds no second empty line.
  if (!state.elementLevel) return 1;

  state.elementLevel = 0;
  // A subsection heading still waiting is dropped with its list.
  state.subsectionHeader.reset();
  return writeListingLine(state, L"");
}

}  // namespace

const KeyTableListMethods helpScreenListMethods = {
    .writeHeader = writeHelpHeader,
    .beginElement = beginHelpElement,
    .endList = endHelpList,
};

}  // namespace key_table_listing
