// Putting signs, rules and character entries into the image being built.
// Every chain stays ordered longest find text first, so the translator can
// stop at the first rule that fits.
#include <cstdlib>
#include <cstring>

#include "contraction/contraction_build.h"
#include "core/log.h"

namespace {

// Builds the parts of a compiled image: signs and rules go straight into build->area, while
// character entries gather in a sorted array outside it. addContractionRule links each rule by its
// offset, through that array for one-character find texts and through the header for longer ones.
// saveContractionCharacters has to run after the last rule is added, since it copies the array and
// later links would not reach the image. Reserving space can move the image, so pointers into it
// are fetched afterwards.
constexpr int initialCharacterCapacity = 128;

bool haveSameFindText(const ContractionRule *rule, const Character *find, unsigned length) {
  return rule->findLength == length &&
         std::memcmp(contractionRuleFindText(rule), find, length * sizeof(Character)) == 0;
}

// Whether the new rule belongs in front of the existing one.
bool goesBefore(const ContractionRule *newRule, const ContractionRule *existing) {
  // Length decides first. Among equal lengths a new rule goes behind the others unless it is a
  // twin or shadows an "always" rule, so in a chain of lengths 5, 3, 3, 2 a new 3 otherwise lands
  // before the 2.
  if (newRule->findLength > existing->findLength) return true;
  if (newRule->findLength < existing->findLength) return false;

  // A repeated rule shadows its earlier twin (the replacement does not
  // count), and any other kind of rule shadows the "always" rules.
  if (existing->opcode == newRule->opcode && existing->after == newRule->after && existing->before == newRule->before &&
      haveSameFindText(existing, contractionRuleFindText(newRule), newRule->findLength)) {
    return true;
  }
  return existing->opcode == CTO_ALWAYS && newRule->opcode != CTO_ALWAYS;
}

}  // namespace

// The caller names the header slot to fill through field. The slot is written last, so it stays
// unchanged when no space can be reserved.
int saveContractionSign(ContractionTableBuild *build, const CountedCells *cells,
                        TableOffset ContractionTableHeader::*field) {
  TableOffset offset;
  if (!allocateTableSpace(build->area, &offset, 1 + cells->length, 1)) return 0;

  auto *sign = static_cast<unsigned char *>(getTableItem(build->area, offset));
  sign[0] = cells->length;
  std::memcpy(sign + 1, cells->cells, cells->length);

  getContractionBuildHeader(build)->*field = offset;
  return 1;
}

// Finds the entry or inserts one, so a character never has two. Inserting shifts entries and may
// move the array, so a returned pointer holds good only until the next insertion.
ContractionCharacter *getContractionCharacter(ContractionTableBuild *build, Character character) {
  // Compared as unsigned, the same order in which findContractionCharacter searches the finished
  // array.
  const auto key = static_cast<uint32_t>(character);
  int first = 0;
  int last = build->characterCount - 1;

  while (first <= last) {
    const int middle = first + (last - first) / 2;
    ContractionCharacter *entry = &build->characters[middle];
    const auto value = static_cast<uint32_t>(entry->character);
    if (key == value) return entry;
    if (key < value) {
      last = middle - 1;
    } else {
      first = middle + 1;
    }
  }

  // After an unsuccessful search, first is the place to insert. Capacity grows 128, 256, 512, and
  // a failed realloc leaves the old array in use.
  if (build->characterCount == build->characterCapacity) {
    const int capacity = build->characterCapacity ? build->characterCapacity * 2 : initialCharacterCapacity;
    auto *characters = static_cast<ContractionCharacter *>(
        std::realloc(build->characters, static_cast<size_t>(capacity) * sizeof(ContractionCharacter)));
    if (!characters) {
      logOutOfMemory();
      return nullptr;
    }
    build->characters = characters;
    build->characterCapacity = capacity;
  }

  ContractionCharacter *entry = &build->characters[first];
  std::memmove(entry + 1, entry, static_cast<size_t>(build->characterCount - first) * sizeof(*entry));
  *entry = ContractionCharacter{character, 0, 0, 0};
  build->characterCount += 1;
  return entry;
}

// The find text needs at least one character, and both lengths must fit in one byte. A null
// replacement gives a rule without cells, whose characters are later translated one by one.
int addContractionRule(ContractionTableBuild *build, ContractionOpcode opcode, const CountedString *find,
                       const CountedCells *replacement, uint32_t after, uint32_t before) {
  const unsigned findLength = find->length;
  const unsigned replaceLength = replacement ? replacement->length : 0;

  TableOffset ruleOffset;
  if (!allocateTableSpace(build->area, &ruleOffset, contractionRuleSize(findLength, replaceLength),
                          alignof(ContractionRule))) {
    return 0;
  }

  auto *rule = static_cast<ContractionRule *>(getTableItem(build->area, ruleOffset));
  rule->next = 0;
  rule->opcode = opcode;
  rule->after = after;
  rule->before = before;
  rule->findLength = static_cast<uint8_t>(findLength);
  rule->replaceLength = static_cast<uint8_t>(replaceLength);
  std::memcpy(contractionRuleFindText(rule), find->characters, findLength * sizeof(Character));
  if (replaceLength) {
    std::memcpy(contractionRuleCells(rule), replacement->cells, replaceLength);
  }

  // The chain head lives in the character array for a one-character find
  // text and in the image's header otherwise. Nothing is reserved from here
  // on, so pointers into the image stay valid.
  TableOffset *link;
  if (findLength == 1) {
    ContractionCharacter *entry = getContractionCharacter(build, find->characters[0]);
    if (!entry) return 0;
    // The chain may hold several "always" rules for the character; this keeps the last one added,
    // whatever its conditions.
    if (opcode == CTO_ALWAYS) entry->always = ruleOffset;
    link = &entry->rules;
  } else {
    const unsigned hash = contractionRuleHash(find->characters[0], find->characters[1]);
    link = &getContractionBuildHeader(build)->rules[hash];
  }

  // link points at the offset to change, so inserting at the head and in the middle is the same
  // step.
  while (*link) {
    auto *existing = static_cast<ContractionRule *>(getTableItem(build->area, *link));
    if (goesBefore(rule, existing)) break;
    link = &existing->next;
  }
  rule->next = *link;
  *link = ruleOffset;
  return 1;
}

int saveContractionCharacters(ContractionTableBuild *build) {
  if (!build->characterCount) return 1;

  TableOffset offset;
  if (!saveTableData(build->area, &offset, build->characters,
                     static_cast<size_t>(build->characterCount) * sizeof(ContractionCharacter),
                     alignof(ContractionCharacter))) {
    return 0;
  }

  ContractionTableHeader *header = getContractionBuildHeader(build);
  header->charactersOffset = offset;
  header->characterCount = static_cast<uint32_t>(build->characterCount);
  return 1;
}
