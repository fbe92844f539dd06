#pragma once
// Contraction tables: the compiled image (signs, rules in hash chains and
// the sorted character array, all addressed by byte offsets from the start of
// the image), the table object that carries it with the translator's caches,
// and the operations that build, name and free it.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/character.h"
#include "core/owned.h"
#include "tables/text/table_area.h"

// The number of an opcode is its index in the keyword list, which is also
// the order in which the compiler compares keywords.
enum ContractionOpcode : int {
  CTO_CAPSIGN,
  CTO_BEGCAPS,
  CTO_ENDCAPS,
  CTO_LETSIGN,
  CTO_NUMSIGN,
  CTO_LITERAL,
  CTO_ALWAYS,
  CTO_REPEATABLE,
  CTO_LARGESIGN,
  CTO_LASTLARGESIGN,
  CTO_WORD,
  CTO_JOINWORD,
  CTO_LOWWORD,
  CTO_CONTRACTION,
  CTO_SUFWORD,
  CTO_PRFWORD,
  CTO_BEGWORD,
  CTO_BEGMIDWORD,
  CTO_MIDWORD,
  CTO_MIDENDWORD,
  CTO_ENDWORD,
  CTO_PREPUNC,
  CTO_POSTPUNC,
  CTO_BEGNUM,
  CTO_MIDNUM,
  CTO_ENDNUM,
  CTO_CLASS,
  CTO_AFTER,
  CTO_BEFORE,
  // Not an opcode: an unknown keyword, or no previous rule.
  CTO_NONE,
};

constexpr unsigned CONTRACTION_OPCODE_COUNT = CTO_NONE;
extern const char *const contractionOpcodeNames[CONTRACTION_OPCODE_COUNT];

// The class bits given before a source is read; defined classes take the
// bits above them.
enum ContractionClassBit : uint32_t {
  CTC_SPACE = 0x01,
  CTC_LETTER = 0x02,
  CTC_DIGIT = 0x04,
  CTC_PUNCTUATION = 0x08,
  CTC_UPPERCASE = 0x10,
  CTC_LOWERCASE = 0x20,
};

// Rules whose find text has two or more characters hang from one of these
// chains, chosen by their first two characters.
constexpr unsigned CONTRACTION_HASH_SIZE = 1087;

inline unsigned contractionRuleHash(Character first, Character second) {
  const uint32_t value = (static_cast<uint32_t>(first) << 8) + static_cast<uint32_t>(second);
  return value % CONTRACTION_HASH_SIZE;
}

// At offset 0 of the image; an offset of 0 means none.
struct ContractionTableHeader {
  TableOffset capitalSign;
  TableOffset beginCapitalSign;
  TableOffset endCapitalSign;
  TableOffset letterSign;
  TableOffset numberSign;
  TableOffset charactersOffset;
  uint32_t characterCount;
  TableOffset rules[CONTRACTION_HASH_SIZE];
};
static_assert(sizeof(ContractionTableHeader) == 4376);

// A sign string is a count byte followed by that many cells.

// A rule is followed directly by its find characters and then its
// replacement cells.
struct ContractionRule {
  TableOffset next;
  int32_t opcode;
  uint32_t after;
  uint32_t before;
  uint8_t findLength;
  uint8_t replaceLength;
};
static_assert(sizeof(ContractionRule) % alignof(Character) == 0);

inline const Character *contractionRuleFindText(const ContractionRule *rule) {
  return reinterpret_cast<const Character *>(reinterpret_cast<const unsigned char *>(rule) + sizeof(*rule));
}

inline const unsigned char *contractionRuleCells(const ContractionRule *rule) {
  return reinterpret_cast<const unsigned char *>(contractionRuleFindText(rule) + rule->findLength);
}

inline Character *contractionRuleFindText(ContractionRule *rule) {
  return reinterpret_cast<Character *>(reinterpret_cast<unsigned char *>(rule) + sizeof(*rule));
}

inline unsigned char *contractionRuleCells(ContractionRule *rule) {
  return reinterpret_cast<unsigned char *>(contractionRuleFindText(rule) + rule->findLength);
}

inline size_t contractionRuleSize(unsigned findLength, unsigned replaceLength) {
  return sizeof(ContractionRule) + findLength * sizeof(Character) + replaceLength;
}

// One entry of the sorted character array.
struct ContractionCharacter {
  Character character;
  TableOffset rules;    // chain of the one-character rules for it
  TableOffset always;   // its latest one-character "always" rule
  uint32_t attributes;  // bits of the defined classes it belongs to
};
static_assert(sizeof(Character) == 4);

constexpr unsigned CONTRACTION_LATIN_CHARACTER_COUNT = 0x100;

// What the translator knows of one character, computed once per table.
struct ContractionCharacterInfo {
  Character character;
  Character uppercase;
  Character lowercase;
  uint32_t attributes;
  const ContractionRule *alwaysRule;
};

struct ContractionTable {
  struct {
    ContractionCharacterInfo *array;
    int capacity;
    int count;
  } characterCache;

  // The last translated call, so that an identical call is answered again
  // without translating.
  struct {
    Character *characters;
    int capacity;
    int length;
  } cachedInput;
  int cachedConsumed;

  struct {
    unsigned char *cells;
    int capacity;
    int length;
  } cachedOutput;
  int cachedOutputSize;

  struct {
    int *array;
    int capacity;
    int count;
  } cachedOffsets;

  int cachedCursor;
  unsigned char cachedExpandCurrentWord;
  unsigned char cachedCapitalizationMode;

  // The external program's path; null for a compiled table.
  char *command;

  union {
    struct {
      ContractionTableHeader *header;
      uint32_t size;
    } compiled;

    struct {
      int started;
      FILE *requestStream;
      FILE *responseStream;
      char *responseBuffer;
      size_t responseBufferSize;
      // The running program, to be reaped when it is stopped.
      int processIdentifier;
    } external;
  } data;

  // The character information of the first 256 code points, which nearly
  // all text is made of, indexed directly rather than searched for; the
  // others are in characterCache.
  ContractionCharacterInfo latinCharacterInfo[CONTRACTION_LATIN_CHARACTER_COUNT];
  unsigned char latinCharacterKnown[CONTRACTION_LATIN_CHARACTER_COUNT / 8];
};

// Image access for a compiled table.
inline const void *getContractionTableItem(const ContractionTable *table, TableOffset offset) {
  return reinterpret_cast<const unsigned char *>(table->data.compiled.header) + offset;
}

inline const ContractionRule *getContractionRule(const ContractionTable *table, TableOffset offset) {
  return static_cast<const ContractionRule *>(getContractionTableItem(table, offset));
}

// The image's entry for a character (binary search), or null.
const ContractionCharacter *findContractionCharacter(const ContractionTable *table, Character character);

// A compiled table for a ".ctb" source, or the connection to the program
// when the path names an executable file; null (already logged) on failure.
ContractionTable *compileContractionTable(const char *path);
// Compiles a source that is already open; name is used in messages and to
// resolve includes.
ContractionTable *compileContractionTableStream(FILE *stream, const char *name);
void destroyContractionTable(ContractionTable *table);
using OwnedContractionTable = Owned<ContractionTable, destroyContractionTable>;

// Allocated; null when memory runs out.
char *makeContractionTablePath(const char *directory, const char *name);
char *ensureContractionTableExtension(const char *name);
