/*
 * Copies, joins, splits and compares C strings, and scales integers. Strings and arrays returned
 * are heap memory that the caller frees, arrays through freeStringArray. The setting functions
 * build the new value before freeing the old one, so a failed allocation is logged and leaves the
 * setting unchanged.
 */
#include "core/strings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/log.h"

namespace {

char *copyText(std::string_view text) {
  char *copy = static_cast<char *>(malloc(text.size() + 1));
  if (copy) {
    memcpy(copy, text.data(), text.size());
    copy[text.size()] = 0;
  }
  return copy;
}

bool sameLetter(char left, char right) {
  return tolower(static_cast<unsigned char>(left)) == tolower(static_cast<unsigned char>(right));
}

}  // namespace

char *concatenateStrings(const char *const *strings, int count) {
  size_t length = 0;
  for (int index = 0; index < count; index += 1) length += strlen(strings[index]);

  char *result = static_cast<char *>(malloc(length + 1));
  if (!result) return nullptr;

  char *end = result;
  for (int index = 0; index < count; index += 1) {
    size_t size = strlen(strings[index]);
    memcpy(end, strings[index], size);
    end += size;
  }
  *end = 0;
  return result;
}

// Copying before freeing also lets value point into the current setting. A null value sets it to
// null.
int replaceStringSetting(char **setting, const char *value) {
  char *copy = nullptr;
  if (value && !(copy = copyText(value))) {
    logOutOfMemory();
    return 0;
  }
  free(*setting);
  *setting = copy;
  return 1;
}

// With "a" set, adding "b" gives "a,b", or "b,a" with inFront. A null or empty value changes
// nothing and counts as success.
int extendStringSetting(char **setting, const char *value, int inFront) {
  if (!value || !*value) return 1;
  if (!*setting) return replaceStringSetting(setting, value);

  const char *first = inFront ? value : *setting;
  const char *second = inFront ? *setting : value;
  const char *parts[] = {first, ",", second};
  char *joined = concatenateStrings(parts, 3);
  if (!joined) {
    logOutOfMemory();
    return 0;
  }
  free(*setting);
  *setting = joined;
  return 1;
}

StringArray splitText(const char *text, char delimiter, int *count) {
  if (count) *count = 0;
  std::string_view rest = text ? text : "";
  size_t elements = 0;
  // One more element than delimiters: "a,,b" gives "a", "" and "b". Empty or null text gives an
  // array holding only its terminator.
  if (!rest.empty()) elements = 1 + std::count(rest.begin(), rest.end(), delimiter);

  // The zeros from calloc end the array at every stage, so a partly filled one can be freed on
  // failure.
  std::unique_ptr<char *[], decltype(&freeStringArray)> array(
      static_cast<StringArray>(calloc(elements + 1, sizeof(char *))), freeStringArray);
  if (!array) {
    logOutOfMemory();
    return nullptr;
  }

  for (size_t index = 0; index < elements; index += 1) {
    size_t end = std::min(rest.find(delimiter), rest.size());
    if (!(array[index] = copyText(rest.substr(0, end)))) {
      logOutOfMemory();
      return nullptr;
    }
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }

  if (count) *count = static_cast<int>(elements);
  return array.release();
}

void freeStringArray(StringArray array) {
  if (!array) return;
  for (char **element = array; *element; element += 1) free(*element);
  free(array);
}

// A length of 0 matches every word.
bool isAbbreviationOf(const char *text, size_t length, const char *word) {
  for (size_t index = 0; index < length; index += 1) {
    // The word's terminator never matches a character of the text.
    if (!word[index] || !sameLetter(text[index], word[index])) return false;
  }
  return true;
}

bool startsWithIgnoringCase(const char *text, const char *prefix) {
  return isAbbreviationOf(prefix, strlen(prefix), text);
}

// For non-negative values the added term rounds to nearest: 45 from 100 to 10 is (45 + 5) * 10 /
// 100 = 5, and 44 gives 4. Both from and to must be nonzero, and the product must fit an int.
int scaleInteger(int value, int from, int to) { return ((value + from / (2 * to)) * to) / from; }
