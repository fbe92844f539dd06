#pragma once
// String arrays, concatenation, string settings and text splitting.

// A null-terminated array of heap strings.
using StringArray = char **;

char *concatenateStrings(const char *const *strings, int count);
int replaceStringSetting(char **setting, const char *value);
int extendStringSetting(char **setting, const char *value, int inFront);
StringArray splitText(const char *text, char delimiter, int *count);
void freeStringArray(StringArray array);
bool startsWithIgnoringCase(const char *text, const char *prefix);
int scaleInteger(int value, int from, int to);
