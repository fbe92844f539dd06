#pragma once
// UTF-8 to and from the system's character type.
#include <cstddef>
#include <cstdio>
#include <string>

#include "core/character.h"

// The longest UTF-8 form the encoder writes, plus its terminator.
constexpr size_t UTF8_SIZE = 7;

size_t encodeUtf8Character(unsigned long codePoint, char *buffer);
// The UTF-8 form of some characters; one without a form is left out.
std::string utf8FromCharacters(const Character *characters, size_t count);
// The length of the sequence a byte starts: 1 for ASCII, 2 to 6 for a lead
// byte, 0 for a continuation byte and for FE and FF.
unsigned utf8SequenceLength(unsigned char byte);
// -1 for an invalid or cut-short sequence; "?" for a value the character
// type may not hold (above U+10FFFF, surrogates).
int decodeUtf8Character(const char **utf8, int *remaining);
size_t countUtf8Characters(const char *utf8);
void decodeUtf8Text(const char **utf8, Character **characters, size_t room);
char *makeUtf8FromCharacters(const Character *characters, size_t count, size_t *length);
bool writeCharacterUtf8(FILE *stream, Character character);
bool writeUtf8Characters(FILE *stream, const Character *characters, size_t count);
