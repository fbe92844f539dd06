#include "contraction/contracted_text_layout.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>

#include "contraction/contract_text.h"
#include "contraction/contraction_table.h"
#include "contraction/verification_table.h"
#include "core/datafile/datafile.h"
#include "core/log.h"

namespace {

// Where an unlimited line starts; it doubles while the text does not fit.
constexpr size_t unlimitedStartingCapacity = 128;

bool reportOutOfMemory() {
  errno = ENOMEM;
  logOutOfMemory();
  return false;
}

// Room for this many cells per character is more than any translation can
// use (bounded by what a call can be given).
size_t mostCellsFor(size_t count) {
  return count < INT_MAX / MOST_CELLS_PER_CHARACTER ? count * MOST_CELLS_PER_CHARACTER : INT_MAX;
}

// A line broken at a word start ends with the blanks before that word; their
// empty cells are not written.
size_t withoutBreakBlanks(const Character *characters, size_t consumed, const unsigned char *cells, size_t length) {
  while (consumed && isBlankCharacter(characters[consumed - 1]) && length && !cells[length - 1]) {
    consumed -= 1;
    length -= 1;
  }
  return length;
}

}  // namespace

ContractedTextLayout::ContractedTextLayout(ContractionTable *table, ContractedTextOutput &output, size_t width,
                                           bool joinParagraphs)
    : table_(table),
      output_(output),
      joinParagraphs_(joinParagraphs),
      unlimitedWidth_(width == 0),
      cellCapacity_(width ? width : unlimitedStartingCapacity) {}

bool ContractedTextLayout::ensureCellBuffer(size_t capacity) {
  try {
    if (cells_.size() < capacity) cells_.resize(capacity);
  } catch (const std::bad_alloc &) {
    return reportOutOfMemory();
  }
  return true;
}

// The first unit of the text is wider than a line: it is translated with
// room enough and goes on a line of its own, followed by the blanks a line
// break would have taken.
bool ContractedTextLayout::contractOversizedUnit(const Character *characters, size_t count, size_t width,
                                                 size_t &consumed) {
  std::vector<int> offsets;
  try {
    offsets.resize(count);
  } catch (const std::bad_alloc &) {
    return reportOutOfMemory();
  }

  const size_t limit = std::max(mostCellsFor(count), width);
  size_t room = width;
  int taken = 0;
  int written = 0;
  while (!taken && room < limit) {
    room = std::min(room * 2, limit);
    if (!ensureCellBuffer(room)) return false;
    taken = static_cast<int>(count);
    written = static_cast<int>(room);
    contractText(table_, characters, &taken, cells_.data(), &written, offsets.data(), -1);
  }

  if (!taken) {
    // Nothing the translator can do with this character.
    taken = 1;
    written = 0;
  }

  for (int index = 1; index < taken; index += 1) {
    if (offsets[index] >= 0) {
      taken = index;
      written = offsets[index];
      break;
    }
  }

  consumed = static_cast<size_t>(taken);
  while (consumed < count && isBlankCharacter(characters[consumed])) consumed += 1;
  return output_.writeCells({cells_.data(), static_cast<size_t>(written)});
}

// The translator is given less room than the width while the text needs
// less, so that memory follows the text and not the setting. With a width,
// such a call counts only when it took all of the text with room left for
// the largest unit, or had room for more than any translation can use: the
// width itself could then not have given anything else. An external
// program is told the room, so it is asked once, with all the room the
// text can use. An unlimited line grows until it holds the whole text.
bool ContractedTextLayout::contractAndWrite(const Character *characters, size_t count) {
  while (count) {
    const size_t most = mostCellsFor(count);
    const size_t width = std::min<size_t>(unlimitedWidth_ ? SIZE_MAX : cellCapacity_, INT_MAX);
    size_t room = std::min(width, std::max(cells_.size(), unlimitedStartingCapacity));
    if (table_->command && !unlimitedWidth_) room = std::min(width, std::max(room, most));

    int consumed;
    int written;
    for (;;) {
      if (!ensureCellBuffer(room)) return false;
      consumed = static_cast<int>(std::min<size_t>(count, INT_MAX));
      written = static_cast<int>(room);
      contractText(table_, characters, &consumed, cells_.data(), &written, nullptr, -1);

      const bool whole = static_cast<size_t>(consumed) == count;
      const bool settled = whole && (unlimitedWidth_ || static_cast<size_t>(written) + MOST_CELLS_PER_CHARACTER < room);
      if (settled || room >= width || room >= most) break;
      room = std::min(room * 2, width);
    }

    size_t advanced = static_cast<size_t>(consumed);
    if (!advanced) {
      if (!contractOversizedUnit(characters, count, room, advanced)) return false;
    } else {
      size_t length = static_cast<size_t>(written);
      if (advanced < count) length = withoutBreakBlanks(characters, advanced, cells_.data(), length);
      if (!output_.writeCells({cells_.data(), length})) return false;
    }

    characters += advanced;
    count -= advanced;
    if (count && !output_.writeCharacter('\n')) return false;
  }
  return true;
}

bool ContractedTextLayout::flushParagraph(Character terminator) {
  if (paragraph_.empty()) return true;
  if (!contractAndWrite(paragraph_.data(), paragraph_.size())) return false;
  paragraph_.clear();
  return !terminator || output_.writeCharacter(terminator);
}

bool ContractedTextLayout::appendToParagraph(const Character *characters, size_t count) {
  const size_t separator = paragraph_.empty() ? 0 : 1;
  const size_t needed = paragraph_.size() + separator + count;
  if (needed > CONTRACTED_PARAGRAPH_LIMIT) {
    // What came before is written; the rest cannot be.
    flushParagraph('\n');
    paragraphTooLong_ = true;
    return false;
  }
  try {
    // Growing by at least half each time keeps a long paragraph from being
    // copied again every few lines.
    if (needed > paragraph_.capacity()) {
      paragraph_.reserve(std::max(needed, paragraph_.capacity() + paragraph_.capacity() / 2) | 0xFF);
    }
  } catch (const std::bad_alloc &) {
    return reportOutOfMemory();
  }
  if (separator) paragraph_.push_back(' ');
  paragraph_.insert(paragraph_.end(), characters, characters + count);
  return true;
}

bool ContractedTextLayout::addSegment(const Character *characters, size_t count, Character terminator) {
  if (!joinParagraphs_ || !count) {
    return flushParagraph('\n') && contractAndWrite(characters, count) && output_.writeCharacter(terminator);
  }

  // An indented line starts a new paragraph.
  if (isBlankCharacter(characters[0]) && !flushParagraph('\n')) return false;
  if (!appendToParagraph(characters, count)) return false;
  if (terminator == '\f') return flushParagraph(0) && output_.writeCharacter(terminator);
  return true;
}

bool ContractedTextLayout::addLine(const Character *characters, size_t count) {
  const Character *end = characters + count;
  const Character *start = characters;
  for (const Character *character = start; character < end; character += 1) {
    if (*character != '\f') continue;
    if (!addSegment(start, static_cast<size_t>(character - start), '\f')) return false;
    start = character + 1;
  }
  return addSegment(start, static_cast<size_t>(end - start), '\n');
}
