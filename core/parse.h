/*
 * Converts option text to values, returning false for bad text. Empty text is treated differently:
 * the plain number parsers and parseLogLevel refuse it, the bounded parsers accept it and keep the
 * current value, and the choice pickers select index 0.
 */
#pragma once
// Integer, real, choice and log-level parsing. Each leaves its result
// untouched when it fails.
#include "core/options/options.h"

bool parseSignedInteger(int *value, const char *text);
bool parseUnsignedInteger(unsigned *value, const char *text);
// A null minimum or maximum leaves that side unchecked.
bool parseBoundedInteger(int *value, const char *text, const int *minimum, const int *maximum);
bool parseFloat(float *value, const char *text);
bool parseBoundedFloat(float *value, const char *text, const float *minimum, const float *maximum);
bool pickChoice(unsigned *index, const char *text, ChoiceList choices);
bool pickBooleanChoice(unsigned *value, const char *text, const char *trueWord, const char *falseWord);
bool parseYesNo(unsigned *value, const char *text);
bool parseOnOff(unsigned *value, const char *text);
bool parseLogLevel(unsigned *level, const char *text);
