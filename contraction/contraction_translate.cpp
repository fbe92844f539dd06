// The compiled-table translation: one unit (a rule's match, or one
// character) per pass, with the signs it needs in front of it, until the
// input is used up or the output is full. When the output fills inside a
// word, the translation backs up to the last word start it may break at.
#include <initializer_list>

#include "contraction/contraction_translator.h"
#include "tables/preferences/preferences.h"

namespace {

// Turns the input into cells one unit at a time, moving inputCurrent and outputCurrent through the
// context. translateUnit asks findContractionRule for a match and writeRule puts its signs and
// cells; Pass::Again means that literalUntil_ was set and the text is to be translated afresh from
// the position now in the context. Completed units record word starts, which serve as places to
// restart a literal word and to break the output. When a put call fails, backUp drops the partial
// unit, so input and output positions agree again.
class Translation {
 public:
  explicit Translation(ContractionContext *context)
      : context_(*context), table_(context->table), header_(context->table->data.compiled.header) {}

  void run() {
    ContractionContext &context = context_;
    context.previousOpcode = CTO_NONE;
    unitInput_ = context.inputCurrent;
    unitOutput_ = context.outputCurrent;

    while (context.inputCurrent < context.inputEnd) {
      if (!translateUnit()) {
        backUp();
        return;
      }
    }
  }

 private:
  enum class Pass { Done, Again, Full };

  bool isSpace(Character character) { return testContractionCharacter(table_, character, CTC_SPACE); }
  bool has(Character character, uint32_t mask) { return testContractionCharacter(table_, character, mask); }

  bool startsWord(const Character *position) {
    const ContractionContext &context = context_;
    return position > context.inputStart && position < context.inputEnd && !isSpace(*position) && isSpace(position[-1]);
  }

  void goBack(const Character *input, unsigned char *output) {
    context_.inputCurrent = input;
    context_.outputCurrent = output;
  }

  // One pass; false when the output is full.
  bool translateUnit() {
    ContractionContext &context = context_;
    const Character *current = context.inputCurrent;
    // Noted before literalUntil_ is cleared below; writeRule uses it to keep the blanks that
    // follow a literal stretch.
    const bool atLiteralEnd = current == literalUntil_;

    unitInput_ = current;
    unitOutput_ = context.outputCurrent;
    setContractionOffset(&context, current, static_cast<int>(context.outputCurrent - context.outputStart));
    context.previousCharacter = current > context.inputStart ? current[-1] : ' ';

    // A literal stretch runs to the end of the word in which its match ends.
    if (literalUntil_ && current >= literalUntil_ &&
        (isSpace(*current) || (current > context.inputStart && isSpace(current[-1])))) {
      literalUntil_ = nullptr;
    }

    bool found;
    // Rules of two or more characters are tried first, then the one-character rules. A literal
    // stretch tries only the latter, which is what spells the word out.
    if (!literalUntil_) {
      found = findContractionRule(&context, static_cast<int>(context.inputEnd - current)) ||
              findContractionRule(&context, 1);
    } else {
      found = findContractionRule(&context, 1);
    }

    if (found) {
      switch (writeRule(current, atLiteralEnd)) {
        case Pass::Full:
          return false;
        case Pass::Again:
          return true;
        case Pass::Done:
          break;
      }
    } else {
      // The failed search may have left the opcode of its last candidate, which must not reach the
      // tests below.
      context.currentOpcode = CTO_ALWAYS;
      if (!putContractionCharacter(&context, *current)) return false;
      context.inputCurrent += 1;
    }

    if (startsWord(context.inputCurrent)) {
      lastWordInput_ = context.inputCurrent;
      lastWordOutput_ = context.outputCurrent;
      // No break is recorded between a joined word and the next one, because they are written
      // without a blank. The word start is still kept for a literal restart.
      if (context.currentOpcode != CTO_JOINWORD) {
        lastBreakInput_ = context.inputCurrent;
        lastBreakOutput_ = context.outputCurrent;
      }
    }

    // A unit that ends in a blank cell does not replace previousOpcode, so two large signs with a
    // blank between them still count as consecutive.
    if (context.outputCurrent == context.outputStart || context.outputCurrent[-1] != 0) {
      context.previousOpcode = context.currentOpcode;
    }
    return true;
  }

  Pass writeRule(const Character *current, bool atLiteralEnd) {
    ContractionContext &context = context_;
    const ContractionRule *rule = context.currentRule;
    const int findLength = context.currentFindLength;

    // Once literalUntil_ is set, the same match cannot ask for another restart. With
    // expandCurrentWord on and the cursor on the "h" of "the", the whole word is redone character
    // by character.
    if (!literalUntil_ && (context.currentOpcode == CTO_LITERAL || cursorIsWithin(current, current + findLength))) {
      // Translate the word again, one character rule at a time.
      literalUntil_ = current + findLength;
      if (!isSpace(*current)) {
        if (lastWordInput_) {
          goBack(lastWordInput_, lastWordOutput_);
        } else {
          goBack(context.inputStart, context.outputStart);
        }
      }
      return Pass::Again;
    }

    // If the cells after these signs do not fit, backing up to unitOutput_ takes the signs away as
    // well.
    if (!writeSigns(current)) return Pass::Full;

    if ((context.currentOpcode == CTO_LARGESIGN || context.currentOpcode == CTO_LASTLARGESIGN) &&
        context.previousOpcode == CTO_LARGESIGN && !atLiteralEnd) {
      joinLargeSigns(current);
    }

    // The first character keeps the offset and the rest get -1: "the" written as one cell at 5
    // gives 5, -1, -1. A rule without cells, or a one-character "always" rule, goes through
    // putContractionCharacter instead, and each character gets its own offset.
    if (rule->replaceLength && !(context.currentOpcode == CTO_ALWAYS && findLength == 1)) {
      if (!putContractionReplacement(&context, rule, *current)) return Pass::Full;
      for (int index = 1; index < findLength; ++index) clearContractionOffset(&context, current + index);
      context.inputCurrent = current + findLength;
    } else {
      for (int index = 0; index < findLength; ++index) {
        if (index) {
          setContractionOffset(&context, context.inputCurrent,
                               static_cast<int>(context.outputCurrent - context.outputStart));
        }
        if (!putContractionCharacter(&context, *context.inputCurrent)) return Pass::Full;
        context.inputCurrent += 1;
      }
    }

    const Character *stretchStart;
    unsigned char *stretchOutput;
    if (context.currentOpcode == CTO_REPEATABLE) {
      stretchStart = current;
      stretchOutput = unitOutput_;
      // Further copies are swallowed without cells: with a rule for three hyphens, nine hyphens
      // write its cells once and skip six, while ten leave one for the next unit.
      while (context.inputEnd - context.inputCurrent >= findLength && repeatsFindText(rule)) {
        for (int index = 0; index < findLength; ++index) clearContractionOffset(&context, context.inputCurrent++);
      }
    } else if (context.currentOpcode == CTO_JOINWORD) {
      stretchStart = context.inputCurrent;
      stretchOutput = context.outputCurrent;
      while (context.inputCurrent < context.inputEnd && isSpace(*context.inputCurrent)) {
        clearContractionOffset(&context, context.inputCurrent++);
      }
    } else {
      return Pass::Done;
    }

    // The cursor inside what was swallowed: write that stretch out instead.
    const Character *cursor = context.cursor;
    // Outside a literal stretch the unit is undone and written out from its start. Inside one,
    // only the swallowed part is given back, and the following passes set its offsets again.
    if (cursor && stretchStart <= cursor && cursor < context.inputCurrent) {
      const bool wasLiteral = literalUntil_ != nullptr;
      literalUntil_ = context.inputCurrent;
      if (!wasLiteral) {
        goBack(stretchStart, stretchOutput);
        return Pass::Again;
      }
      context.inputCurrent = current + findLength;
    }
    return Pass::Done;
  }

  bool cursorIsWithin(const Character *start, const Character *end) const {
    const Character *cursor = context_.cursor;
    return prefs.expandCurrentWord && cursor && start <= cursor && cursor < end;
  }

  bool repeatsFindText(const ContractionRule *rule) {
    const Character *find = contractionRuleFindText(rule);
    for (int index = 0; index < rule->findLength; ++index) {
      const Character input = context_.inputCurrent[index];
      if (input != find[index] &&
          toContractionLowercase(table_, input) != toContractionLowercase(table_, find[index])) {
        return false;
      }
    }
    return true;
  }

  // The number, letter and capital signs the unit needs in front of it.
  bool writeSigns(const Character *current) {
    ContractionContext &context = context_;
    const Character character = *current;
    const Character previous = context.previousCharacter;

    // The first digit of "12" gets the sign and the second does not. A mark matched by a
    // CTO_MIDNUM rule keeps the number going, so the digit after it gets none either.
    if (header_->numberSign && context.previousOpcode != CTO_MIDNUM && !has(previous, CTC_DIGIT) &&
        has(character, CTC_DIGIT)) {
      if (!putContractionSign(&context, header_->numberSign)) return false;
    } else if (header_->letterSign && has(character, CTC_LETTER) && needsLetterSign(current)) {
      if (!putContractionSign(&context, header_->letterSign)) return false;
    }

    // Only the unit's first character is examined, which works because cutForCapitals ends a
    // longer match where the case changes. When all three signs are defined, "ABc" gets the begin
    // sign before A and the end sign before c, while "Ab" gets the single capital sign.
    if (prefs.capitalizationMode == CAPITALIZATION_MODE_SIGN) {
      if (has(character, CTC_UPPERCASE)) {
        if (!has(previous, CTC_UPPERCASE)) {
          const Character *next = current + 1;
          if (header_->beginCapitalSign && next < context.inputEnd && has(*next, CTC_UPPERCASE)) {
            if (!putContractionSign(&context, header_->beginCapitalSign)) return false;
          } else if (header_->capitalSign) {
            if (!putContractionSign(&context, header_->capitalSign)) return false;
          }
        }
      } else if (has(character, CTC_LOWERCASE) && header_->endCapitalSign && current - context.inputStart >= 2 &&
                 has(current[-1], CTC_UPPERCASE) && has(current[-2], CTC_UPPERCASE)) {
        if (!putContractionSign(&context, header_->endCapitalSign)) return false;
      }
    }

    return true;
  }

  // In "3b" the letter needs the sign unless a CTO_ENDNUM rule matched it. A lone "b" or "b,"
  // after a blank needs it too when matched by a one-character "always" rule, but "b." does not.
  bool needsLetterSign(const Character *current) {
    const ContractionContext &context = context_;
    const int opcode = context.currentOpcode;
    if (opcode == CTO_CONTRACTION) return true;
    if (opcode != CTO_ENDNUM && has(context.previousCharacter, CTC_DIGIT)) return true;

    // A letter standing alone, which could otherwise be read as a word.
    if (opcode != CTO_ALWAYS || context.currentFindLength != 1 || !isSpace(context.previousCharacter)) return false;
    const Character *next = current + 1;
    if (next == context.inputEnd || isSpace(*next)) return true;
    return has(*next, CTC_PUNCTUATION) && !areBrailleEquivalent(table_, *next, '.') &&
           !areBrailleEquivalent(table_, *next, '\'');
  }

  // Consecutive large signs are written without the blanks between them.
  void joinLargeSigns(const Character *current) {
    ContractionContext &context = context_;
    while (context.outputCurrent > context.outputStart && context.outputCurrent[-1] == 0) context.outputCurrent -= 1;
    // joined is where the new sign will start. With "and" at 0, its blank at 1 and "the" at 2,
    // joined is 1; the walk back turns the blank's offset into -1 and stops at the 0 of "and".
    const int joined = static_cast<int>(context.outputCurrent - context.outputStart);
    setContractionOffset(&context, current, joined);

    // The blanks whose cells went share those of the sign before them.
    if (int *offsets = context.offsets) {
      for (const Character *position = current; position > context.inputStart;) {
        int &offset = offsets[--position - context.inputStart];
        if (offset >= 0 && offset < joined) break;
        offset = -1;
      }
    }

    unsigned char *output = context.outputCurrent;
    // Remembered positions beyond the shortened output are pulled back, or a later backUp would
    // bring the removed blanks back.
    for (unsigned char **position : {&lastBreakOutput_, &lastWordOutput_, &unitOutput_}) {
      if (*position && *position > output) *position = output;
    }
  }

  // The output is full: keep a whole word where possible, else the units
  // that fitted completely.
  void backUp() {
    ContractionContext &context = context_;
    if (context.inputCurrent >= context.inputEnd) return;

    const Character *current = context.inputCurrent;
    // This looks at where writing stopped. A word that began at cell 7 and ran out of room at cell
    // 10 is taken back to 7; if no break was recorded, the units that fitted stay.
    const bool insideWord = !isSpace(*current) && current > context.inputStart && !isSpace(current[-1]);
    if (lastBreakOutput_ && lastBreakOutput_ > context.outputStart &&
        (insideWord || context.previousOpcode == CTO_JOINWORD)) {
      goBack(lastBreakInput_, lastBreakOutput_);
    } else {
      // The characters of a unit written one by one count as consumed only
      // when all of its cells were kept.
      goBack(unitInput_, unitOutput_);
    }
  }

  ContractionContext &context_;
  ContractionTable *table_;
  const ContractionTableHeader *header_;

  const Character *literalUntil_ = nullptr;
  // The word start is recorded even after a joined word, unlike the break position, so the two can
  // differ.
  const Character *lastWordInput_ = nullptr;
  unsigned char *lastWordOutput_ = nullptr;
  const Character *lastBreakInput_ = nullptr;
  unsigned char *lastBreakOutput_ = nullptr;
  const Character *unitInput_ = nullptr;
  unsigned char *unitOutput_ = nullptr;
};

}  // namespace

// A full output is not a failure, so the result is 1 either way; inputCurrent and outputCurrent
// tell how far the translation got.
int translateContractionText(ContractionContext *context) {
  Translation(context).run();
  return 1;
}
