// Choosing the rule for the text at the current position: the candidates of
// one chain, longest first, each checked against its neighbouring characters
// and the position test of its opcode.
#include "contraction/contraction_translator.h"
#include "tables/preferences/preferences.h"

namespace {

// Picks the rule for the text at inputCurrent and leaves it in currentRule, currentOpcode and
// currentFindLength, with nextCharacter set to what follows. findContractionRule fills these in
// before it tests a candidate, because passesSelectionTest and the word tests read them from the
// context. previousCharacter, previousOpcode and the output position must be set beforehand. After
// a failed search the fields still describe the last candidate tried.
bool has(const ContractionContext *context, Character character, uint32_t mask) {
  return testContractionCharacter(context->table, character, mask);
}

bool matchesFindText(ContractionContext *context, const ContractionRule *rule, int length) {
  // length is the input that remains, so this keeps the loop from reading past inputEnd.
  if (rule->findLength > length) return false;

  ContractionTable *table = context->table;
  const Character *find = contractionRuleFindText(rule);
  for (int index = 0; index < rule->findLength; ++index) {
    const Character input = context->inputCurrent[index];
    if (find[index] == input) continue;
    // Case is folded on both sides; cutForCapitals decides afterwards which mixtures of case may
    // be matched.
    if (toContractionLowercase(table, find[index]) != toContractionLowercase(table, input)) return false;
  }
  return true;
}

// The longest match the case of the matched characters allows: never from
// lower case into a capital, nor from a run of capitals into lower case,
// and, with dot 7 marking capitals, never over a capital after the first
// character.
int cutForCapitals(ContractionContext *context, int length) {
  const bool signMode = prefs.capitalizationMode == CAPITALIZATION_MODE_SIGN;
  ContractionTable *table = context->table;
  // State 1 is lower case, 2 a capital and 3 a run of capitals, which is reached in sign mode
  // only. Starting from the previous character lets a run that began before the match count: with
  // "A" in front of "Th", T makes the state 3 and h cuts at 1.
  int state = getContractionCaseState(table, context->previousCharacter);

  for (int index = 0; index < length; ++index) {
    const int current = getContractionCaseState(table, context->inputCurrent[index]);

    // A change at the first character is no obstacle, since a sign can go in front of a match but
    // not inside it. In sign mode, "THe" after a blank passes through 2 and 3 and is cut at 2,
    // "The" keeps all three characters, and "tHe" is cut at 1.
    if (index > 0) {
      if ((state == 1 && current == 2) || (state == 3 && current == 1)) return index;
      if (!signMode && current == 2) return index;
    }

    if (signMode && state >= 2 && current == 2) {
      state = 3;
    } else if (current) {
      state = current;
    } else if (!state) {
      state = 1;
    }
  }

  return length;
}

// The match must be followed by blanks and then a letter. A cursor on one of those blanks refuses
// the rule, because writeRule swallows them without writing cells.
bool joinsNextWord(ContractionContext *context) {
  const Character previous = context->previousCharacter;
  if (!has(context, previous, CTC_SPACE | CTC_PUNCTUATION)) return false;
  if (areBrailleEquivalent(context->table, previous, '-')) return false;

  // Its cells and at least one more.
  if (context->currentRule->replaceLength >= context->outputEnd - context->outputCurrent) return false;

  const Character *position = context->inputCurrent + context->currentFindLength;
  if (position == context->inputEnd || !has(context, *position, CTC_SPACE)) return false;

  do {
    if (position == context->cursor) return false;
    position += 1;
  } while (position < context->inputEnd && has(context, *position, CTC_SPACE));

  return position < context->inputEnd && has(context, *position, CTC_LETTER);
}

bool passesSelectionTest(ContractionContext *context) {
  constexpr uint32_t S = CTC_SPACE;
  constexpr uint32_t P = CTC_PUNCTUATION;
  constexpr uint32_t L = CTC_LETTER;
  constexpr uint32_t D = CTC_DIGIT;

  const auto previousIs = [context](uint32_t mask) { return has(context, context->previousCharacter, mask); };
  const auto nextIs = [context](uint32_t mask) { return has(context, context->nextCharacter, mask); };

  switch (context->currentOpcode) {
    case CTO_LITERAL:
    case CTO_ALWAYS:
    case CTO_REPEATABLE:
      return true;

    // The opcode is changed in the context, not in the rule, so writeRule and the next unit's
    // previousOpcode see an "always" rule and nothing is joined.
    case CTO_LARGESIGN:
    case CTO_LASTLARGESIGN:
      // Only a whole word joins its neighbours; inside a word it is a
      // plain group sign.
      if (!isBeginningOfWord(context) || !isEndOfWord(context)) context->currentOpcode = CTO_ALWAYS;
      return true;

    // At the end of the input nextCharacter is a blank, so the edge of the text passes as a word
    // boundary here and in the tests below.
    case CTO_WORD:
      return previousIs(S | P) && nextIs(S | P);

    case CTO_JOINWORD:
      return joinsNextWord(context);

    case CTO_LOWWORD:
      // A blank in the input is not enough: its cell may not have been written, so the last cell
      // is checked as well.
      return previousIs(S) && nextIs(S) && context->previousOpcode != CTO_JOINWORD &&
             (context->outputCurrent == context->outputStart || context->outputCurrent[-1] == 0);

    case CTO_CONTRACTION:
      // isBeginningOfWord would skip an apostrophe classed as punctuation, so that case is refused
      // first.
      if (context->inputCurrent > context->inputStart &&
          areBrailleEquivalent(context->table, context->inputCurrent[-1], '\'')) {
        return false;
      }
      return isBeginningOfWord(context) && isEndOfWord(context);

    case CTO_SUFWORD:
      return previousIs(S | P) && nextIs(S | P | L);

    case CTO_PRFWORD:
      return previousIs(S | P | L) && nextIs(S | P);

    case CTO_BEGWORD:
      return previousIs(S | P) && nextIs(L);

    case CTO_BEGMIDWORD:
      return previousIs(S | P | L) && nextIs(L);

    case CTO_MIDWORD:
      return previousIs(L) && nextIs(L);

    case CTO_MIDENDWORD:
      return previousIs(L) && nextIs(S | P | L);

    case CTO_ENDWORD:
      return previousIs(L) && nextIs(S | P);

    case CTO_BEGNUM:
      return previousIs(S | P) && nextIs(D);

    case CTO_MIDNUM:
      return previousIs(D) && nextIs(D);

    case CTO_ENDNUM:
      return previousIs(D) && nextIs(S | P);

    case CTO_PREPUNC:
      return has(context, *context->inputCurrent, P) && isBeginningOfWord(context) && !isEndOfWord(context);

    case CTO_POSTPUNC:
      return has(context, *context->inputCurrent, P) && !isBeginningOfWord(context) && isEndOfWord(context);

    default:
      return false;
  }
}

}  // namespace

// Steps back over punctuation to the first other character, which must be a space. Reaching the
// start of the input also counts, so the "c" of a leading "(can" begins a word.
bool isBeginningOfWord(const ContractionContext *context) {
  const Character *position = context->inputCurrent;
  while (position > context->inputStart) {
    const Character character = *--position;
    if (!has(context, character, CTC_PUNCTUATION)) return has(context, character, CTC_SPACE);
  }
  return true;
}

// Looks on from the end of the match, so currentFindLength must already be set. In "can." the full
// stop is passed over and the end of the input ends the word.
bool isEndOfWord(const ContractionContext *context) {
  const Character *position = context->inputCurrent + context->currentFindLength;
  while (position < context->inputEnd) {
    const Character character = *position++;
    if (!has(context, character, CTC_PUNCTUATION)) return has(context, character, CTC_SPACE);
  }
  return true;
}

// A length of 1 searches the rules of that single character, a greater one only the longer rules,
// so covering both takes two calls.
bool findContractionRule(ContractionContext *context, int length) {
  if (length < 1) return false;

  ContractionTable *table = context->table;
  const ContractionTableHeader *header = table->data.compiled.header;
  TableOffset ruleOffset;

  if (length == 1) {
    const Character character = toContractionLowercase(table, *context->inputCurrent);
    const ContractionCharacter *entry = findContractionCharacter(table, character);
    if (!entry) return false;
    ruleOffset = entry->rules;
  } else {
    const Character first = toContractionLowercase(table, context->inputCurrent[0]);
    const Character second = toContractionLowercase(table, context->inputCurrent[1]);
    // Other pairs can share this chain, so matchesFindText still has to compare. For "th" the
    // index is (116 * 256 + 104) % 1087 = 451.
    ruleOffset = header->rules[contractionRuleHash(first, second)];
  }

  int maximumLength = 0;
  while (ruleOffset) {
    const ContractionRule *rule = getContractionRule(table, ruleOffset);
    ruleOffset = rule->next;

    context->currentRule = rule;
    context->currentOpcode = rule->opcode;
    context->currentFindLength = rule->findLength;

    if (length > 1 && !matchesFindText(context, rule, length)) continue;

    const Character *after = context->inputCurrent + rule->findLength;
    context->nextCharacter = after < context->inputEnd ? *after : ' ';

    // Set once, by the first rule whose text matches; as the chain runs from longest to shortest,
    // that is the longest match. A cut to 2 then passes over a three-character rule in favour of a
    // two-character one.
    if (!maximumLength) {
      maximumLength = length == 1 ? 1 : rule->findLength;
      if (length > 1 && prefs.capitalizationMode != CAPITALIZATION_MODE_NONE) {
        maximumLength = cutForCapitals(context, maximumLength);
      }
    }
    if (rule->findLength > maximumLength) continue;

    if (rule->after && !has(context, context->previousCharacter, rule->after)) continue;
    if (rule->before && !has(context, context->nextCharacter, rule->before)) continue;

    if (passesSelectionTest(context)) return true;
  }

  return false;
}
