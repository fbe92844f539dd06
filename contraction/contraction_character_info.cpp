// What the translator knows of each character: its built-in classes and
// case forms from the locale's wide-character functions, its defined classes
// and its "always" rule from the table. Computed the first time a character
// is asked about and kept, sorted, for the life of the table.
#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "contraction/contraction_translator.h"
#include "core/charset.h"
#include "core/log.h"

namespace {

constexpr int initialCacheCapacity = 128;

struct AlwaysRuleSearch {
  const ContractionTable *table;
  const ContractionRule *rule;
};

// Takes the character only if its always rule has replacement cells. A rule with none gives 0, as
// a missing rule does, and leaves search->rule untouched.
int acceptAlwaysRule(Character character, void *data) {
  auto *search = static_cast<AlwaysRuleSearch *>(data);
  const ContractionCharacter *entry = findContractionCharacter(search->table, character);
  if (!entry || !entry->always) return 0;

  const ContractionRule *rule = getContractionRule(search->table, entry->always);
  if (!rule->replaceLength) return 0;
  search->rule = rule;
  return 1;
}

// The classes are tested in turn and the first match wins, so a space is never also a letter here.
// Both case forms start as the character itself, so callers can use them for characters without
// case.
ContractionCharacterInfo makeCharacterInfo(const ContractionTable *table, Character character) {
  ContractionCharacterInfo info{character, character, character, 0, nullptr};
  const auto wide = static_cast<wint_t>(character);

  if (iswspace(wide)) {
    info.attributes |= CTC_SPACE;
  } else if (iswalpha(wide)) {
    info.attributes |= CTC_LETTER;
    // A letter that is neither upper nor lower case, such as a Hebrew one, keeps CTC_LETTER alone
    // and itself as both forms.
    if (iswupper(wide)) {
      info.attributes |= CTC_UPPERCASE;
      info.lowercase = static_cast<Character>(towlower(wide));
    } else if (iswlower(wide)) {
      info.attributes |= CTC_LOWERCASE;
      info.uppercase = static_cast<Character>(towupper(wide));
    }
  } else if (iswdigit(wide)) {
    info.attributes |= CTC_DIGIT;
  } else if (iswpunct(wide)) {
    info.attributes |= CTC_PUNCTUATION;
  }

  // A table with a command is served by an external program and has no compiled image to search
  // for entries or rules.
  if (!table->command) {
    if (const ContractionCharacter *entry = findContractionCharacter(table, character)) {
      info.attributes |= entry->attributes;
    }

    AlwaysRuleSearch search{table, nullptr};
    if (tryCharacterAlternatives(character, acceptAlwaysRule, &search)) info.alwaysRule = search.rule;
  }

  return info;
}

}  // namespace

// The result is a copy, so it stays valid when a later lookup moves or reallocates the sorted
// array.
ContractionCharacterInfo lookUpContractionCharacterInfo(ContractionTable *table, Character character) {
  const auto key = static_cast<uint32_t>(character);

  if (key < CONTRACTION_LATIN_CHARACTER_COUNT) {
    // One bit per character tells whether its slot is filled: character 65 is bit 1 of byte 8.
    unsigned char &known = table->latinCharacterKnown[key / 8];
    const auto bit = static_cast<unsigned char>(1u << (key % 8));
    ContractionCharacterInfo &info = table->latinCharacterInfo[key];
    if (!(known & bit)) {
      info = makeCharacterInfo(table, character);
      known |= bit;
    }
    return info;
  }

  auto &cache = table->characterCache;
  int first = 0;
  int end = cache.count;

  // A miss leaves first at the place where the key belongs. With 0x2018 and 0x2020 cached, looking
  // for 0x2019 ends with first at 1, between the two.
  while (first < end) {
    const int middle = first + (end - first) / 2;
    const ContractionCharacterInfo &entry = cache.array[middle];
    const auto value = static_cast<uint32_t>(entry.character);
    if (key == value) return entry;
    if (key < value) {
      end = middle;
    } else {
      first = middle + 1;
    }
  }

  if (cache.count == cache.capacity) {
    const int capacity = cache.capacity ? cache.capacity * 2 : initialCacheCapacity;
    auto *array = static_cast<ContractionCharacterInfo *>(
        std::realloc(cache.array, static_cast<size_t>(capacity) * sizeof(ContractionCharacterInfo)));
    if (!array) {
      // Without room the character counts as one the translator knows
      // nothing of; it is tried again at the next lookup.
      logOutOfMemory();
      return ContractionCharacterInfo{character, character, character, 0, nullptr};
    }
    // Replaced only after realloc succeeds, so a failure leaves the old array and its entries
    // usable.
    cache.array = array;
    cache.capacity = capacity;
  }

  // The pointer is taken after any growth, since realloc may have moved the array. The entries
  // from first on shift up by one, which keeps the order the search needs.
  ContractionCharacterInfo *entry = &cache.array[first];
  std::memmove(entry + 1, entry, static_cast<size_t>(cache.count - first) * sizeof(*entry));
  *entry = makeCharacterInfo(table, character);
  cache.count += 1;
  return *entry;
}

// Gives 2 for uppercase, 1 for lowercase and 0 for a character without case.
int getContractionCaseState(ContractionTable *table, Character character) {
  const uint32_t attributes = getContractionCharacterInfo(table, character).attributes;
  if (attributes & CTC_UPPERCASE) return 2;
  if (attributes & CTC_LOWERCASE) return 1;
  return 0;
}

// Two characters are equivalent when the always rules found for them begin with the same
// character. One without such a rule matches nothing, not even itself.
bool areBrailleEquivalent(ContractionTable *table, Character first, Character second) {
  const ContractionRule *firstRule = getContractionCharacterInfo(table, first).alwaysRule;
  if (!firstRule) return false;
  const ContractionRule *secondRule = getContractionCharacterInfo(table, second).alwaysRule;
  if (!secondRule) return false;

  const Character character = contractionRuleFindText(firstRule)[0];
  return character && character == contractionRuleFindText(secondRule)[0];
}
