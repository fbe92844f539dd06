// Unicode services: names, widths, the braille-pattern test and fallback
// characters. This build carries no character data of its own.
#include <cwchar>

#include "core/charset.h"

namespace {

using CharacterTransform = Character (*)(Character character);

// Without decomposition data there is no simpler form of any character.
Character getBaseCharacter(Character) { return 0; }
Character getTransliteratedCharacter(Character) { return 0; }

const CharacterTransform characterFallbackTransforms[] = {
    getBaseCharacter,
    getTransliteratedCharacter,
    nullptr,
};

}  // namespace

size_t lookupCharacterName(Character, char *, size_t) { return 0; }

bool findCharacterByName(Character *, const char *) { return false; }

// Latin-1 has a fixed rule: C0 and C1 controls and DEL are unprintable.
// Beyond it the width is the C library's for the current LC_CTYPE: 2 for
// wide East Asian characters, 0 for combining marks, and -1 for what the
// locale cannot show (everything, under a locale that is not UTF-8).
int getCharacterWidth(Character character) {
  if (character == 0) return 0;

  if (character >= 0 && character <= 0xFF) {
    if (character == 0x7F || !(character & 0x60)) return -1;
    return 1;
  }

  if (character < 0 || character > 0x10FFFF) return -1;
  return wcwidth(character);
}

bool isBraillePatternCharacter(Character character) { return (character & ~0xFF) == BRAILLE_PATTERN_BASE; }

bool tryCharacterAlternatives(Character character, CharacterTryFunction tryCharacter, void *data) {
  if (isBraillePatternCharacter(character)) return false;

  const CharacterTransform *transform = characterFallbackTransforms;
  while (!tryCharacter(character, data)) {
    if (!*transform) return false;
    if (Character replacement = (*transform++)(character)) character = replacement;
  }

  return true;
}
