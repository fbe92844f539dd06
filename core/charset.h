#pragma once
// The current 8-bit character set, locale queries and the Unicode services.
#include <cstddef>

#include "core/character.h"

const char *selectCharset(const char *name);
const char *getCharset();
bool loadCharset(const char *name);
bool loadBuiltinCodePage(const char *name);
const char *getDefaultCharset();
// The built-in 8-bit set a locale codeset names, or null when it names none.
const char *findCodesetCharset(const char *codeset);
int mapCharToUnicode(Character character);
int mapUnicodeToChar(Character value);
size_t convertCharacterToUtf8(Character character, char *buffer);
int convertUtf8ToCharacter(const char **utf8, int *remaining);
const char *getWideCharsetName();
bool lockCharset(int lockType);
void unlockCharset();

char *queryLocaleName();
bool isPlainCLocale(const char *name);
size_t convertTextToCharacters(Character *buffer, const char *text, size_t size);
size_t countTextCharacters(const char *text);

size_t lookupCharacterName(Character character, char *buffer, size_t size);
bool findCharacterByName(Character *character, const char *name);
int getCharacterWidth(Character character);
bool isBraillePatternCharacter(Character character);

using CharacterTryFunction = int (*)(Character character, void *data);
bool tryCharacterAlternatives(Character character, CharacterTryFunction tryCharacter, void *data);
