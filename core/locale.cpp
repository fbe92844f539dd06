// Locale queries and the conversion of locale text into characters.
#include <clocale>
#include <cstring>

#include "core/charset.h"
#include "core/log.h"
#include "core/utf8.h"

char *queryLocaleName() {
  const char *name = std::setlocale(LC_CTYPE, nullptr);
  if (!name) return nullptr;

  char *copy = strdup(name);
  if (!copy) logOutOfMemory();
  return copy;
}

bool isPlainCLocale(const char *name) { return std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0; }

// The system's text is UTF-8 whatever the locale says, so it is decoded with
// the system's own decoder. Conversion stops at the first invalid sequence,
// as the C library's multibyte conversion would; what came before is kept.
size_t convertTextToCharacters(Character *buffer, const char *text, size_t size) {
  size_t count = 0;

  while (*text && (!buffer || count < size)) {
    int remaining = UTF8_SIZE;
    int character = decodeUtf8Character(&text, &remaining);
    if (character < 0) break;
    if (buffer) buffer[count] = character;
    count += 1;
  }

  if (buffer && count < size) buffer[count] = 0;
  return count;
}

size_t countTextCharacters(const char *text) { return convertTextToCharacters(nullptr, text, 0); }
