#include "core/parse.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/strings.h"

namespace {

// strtol and friends skip leading white space themselves; a sign found after
// it tells whether the unsigned form would silently wrap a negative number.
bool hasMinusSign(const char *text) {
  while (isspace(static_cast<unsigned char>(*text))) text += 1;
  return *text == '-';
}

}  // namespace

bool parseSignedInteger(int *value, const char *text) {
  if (!*text) return false;

  char *end;
  errno = 0;
  long number = strtol(text, &end, 0);
  if (*end || errno == ERANGE) return false;
  if (number < INT_MIN || number > INT_MAX) return false;

  *value = static_cast<int>(number);
  return true;
}

bool parseUnsignedInteger(unsigned *value, const char *text) {
  if (!*text || hasMinusSign(text)) return false;

  char *end;
  errno = 0;
  unsigned long number = strtoul(text, &end, 0);
  if (*end || errno == ERANGE) return false;
  if (number > UINT_MAX) return false;

  *value = static_cast<unsigned>(number);
  return true;
}

bool parseBoundedInteger(int *value, const char *text, const int *minimum, const int *maximum) {
  if (!*text) return true;

  int number;
  if (!parseSignedInteger(&number, text)) return false;
  if (minimum && number < *minimum) return false;
  if (maximum && number > *maximum) return false;

  *value = number;
  return true;
}

bool parseFloat(float *value, const char *text) {
  if (!*text) return false;

  char *end;
  double number = strtod(text, &end);
  if (*end) return false;

  // A finite number too large for a float is as invalid as an integer that
  // does not fit its type; infinities written as such are kept.
  float result = static_cast<float>(number);
  if (std::isinf(result) && !std::isinf(number)) return false;

  *value = result;
  return true;
}

bool parseBoundedFloat(float *value, const char *text, const float *minimum, const float *maximum) {
  if (!*text) return true;

  float number;
  if (!parseFloat(&number, text)) return false;
  // Written as negations so that a NaN, which compares false, is outside.
  if (minimum && !(number >= *minimum)) return false;
  if (maximum && !(number <= *maximum)) return false;

  *value = number;
  return true;
}

bool pickChoice(unsigned *index, const char *text, ChoiceList choices) {
  size_t length = strlen(text);
  if (!length) {
    *index = 0;
    return true;
  }

  for (unsigned choice = 0; choices[choice]; choice += 1) {
    if (isAbbreviationOf(text, length, choices[choice])) {
      *index = choice;
      return true;
    }
  }
  return false;
}

bool pickBooleanChoice(unsigned *value, const char *text, const char *trueWord, const char *falseWord) {
  const char *const choices[] = {falseWord, trueWord, nullptr};
  return pickChoice(value, text, choices);
}

bool parseYesNo(unsigned *value, const char *text) { return pickBooleanChoice(value, text, "yes", "no"); }

bool parseOnOff(unsigned *value, const char *text) { return pickBooleanChoice(value, text, "on", "off"); }

bool parseLogLevel(unsigned *level, const char *text) {
  // An empty text names no level (pickChoice would take it for the first).
  size_t length = strlen(text);
  if (!length) return false;

  for (unsigned index = 0; index < logLevelCount; index += 1) {
    if (isAbbreviationOf(text, length, logLevelNames[index])) {
      *level = index;
      return true;
    }
  }

  unsigned number;
  if (!parseUnsignedInteger(&number, text) || number >= logLevelCount) return false;
  *level = number;
  return true;
}
