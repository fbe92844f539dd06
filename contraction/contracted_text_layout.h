#pragma once
// Laying contracted text out in lines: each input line is contracted into
// output lines of a given width, broken at word starts, and, when asked,
// input lines are first joined into paragraphs.
#include <cstddef>
#include <span>
#include <vector>

#include "core/character.h"

struct ContractionTable;

// Far above any real paragraph; joining past it fails, so that memory
// follows this bound and never the input.
constexpr size_t CONTRACTED_PARAGRAPH_LIMIT = 0x2000000;

// Where the laid-out text goes. Each call is one piece of the output; false
// (already logged) stops the layout.
class ContractedTextOutput {
 public:
  virtual ~ContractedTextOutput() = default;
  // The cells of one output line, or of all of it.
  virtual bool writeCells(std::span<const unsigned char> cells) = 0;
  // A line end ('\n') or a page end ('\f').
  virtual bool writeCharacter(Character character) = 0;
};

class ContractedTextLayout {
 public:
  // width: the most cells on an output line; 0 for no limit. With
  // joinParagraphs, consecutive input lines are contracted as one text with
  // a blank between them: an indented line starts a new paragraph, an empty
  // line ends one with an empty line, and a form feed ends one where it
  // stands.
  ContractedTextLayout(ContractionTable *table, ContractedTextOutput &output, size_t width, bool joinParagraphs);

  // One input line without its line end. False after a logged failure.
  bool addLine(const Character *characters, size_t count);
  // The end of the input: the paragraph still being joined is written.
  bool finish() { return flushParagraph('\n'); }
  // Why addLine failed, when it was a paragraph that would have grown past
  // CONTRACTED_PARAGRAPH_LIMIT characters (not logged: the caller knows
  // where the line came from). What was joined before it is written.
  bool paragraphTooLong() const { return paragraphTooLong_; }

 private:
  bool ensureCellBuffer(size_t capacity);
  bool contractOversizedUnit(const Character *characters, size_t count, size_t width, size_t &consumed);
  bool contractAndWrite(const Character *characters, size_t count);
  bool flushParagraph(Character terminator);
  bool appendToParagraph(const Character *characters, size_t count);
  bool addSegment(const Character *characters, size_t count, Character terminator);

  ContractionTable *table_;
  ContractedTextOutput &output_;
  bool joinParagraphs_;
  bool unlimitedWidth_;
  // The cells one output line may take.
  size_t cellCapacity_;
  // Grows as lines need it, up to the width.
  std::vector<unsigned char> cells_;
  bool paragraphTooLong_ = false;
  std::vector<Character> paragraph_;
};
