#pragma once
// String arrays, concatenation, string settings and text splitting.
#include <cstddef>

// A null-terminated array of heap strings.
using StringArray = char **;

char *concatenateStrings(const char *const *strings, int count);
int replaceStringSetting(char **setting, const char *value);
int extendStringSetting(char **setting, const char *value, int inFront);
StringArray splitText(const char *text, char delimiter, int *count);
void freeStringArray(StringArray array);
bool startsWithIgnoringCase(const char *text, const char *prefix);
int scaleInteger(int value, int from, int to);

// True when the first length characters of text abbreviate word: the word is
// at least that long and begins with them, letters in any case. Choices,
// parameter names and qualifiers are all matched this way.
bool isAbbreviationOf(const char *text, size_t length, const char *word);
