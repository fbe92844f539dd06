// The current 8-bit character set: selection, the reverse map and mapping.
#include "core/charset.h"

#include <strings.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/code_pages.h"
#include "core/lock.h"
#include "core/log.h"
#include "core/program.h"
#include "core/utf8.h"

namespace {

using ReversePage = std::array<unsigned char, 0x100>;

const CodePageRow *currentCodePage = nullptr;
char *currentCharsetName = nullptr;

// Indexed by the high byte of a 16-bit Unicode value; each page holds the
// local byte of every low byte, 0 meaning none (U+0000 excepted). Pages are
// made when first needed and kept for the life of the program.
std::array<std::unique_ptr<ReversePage>, 0x100> reverseMap;

void *charsetLock = nullptr;

bool setReverseCell(uint16_t unicode, unsigned char byte) {
  std::unique_ptr<ReversePage> &page = reverseMap[unicode >> 8];
  if (!page) {
    page.reset(new (std::nothrow) ReversePage{});
    if (!page) return false;
  }
  (*page)[unicode & 0xFF] = byte;
  return true;
}

bool haveCodePage() { return getCharset() && currentCodePage; }

}  // namespace

bool loadBuiltinCodePage(const char *name) {
  const CodePageRow *row = codePageTable;
  while (row->name && strcasecmp(row->name, name) != 0) row += 1;
  if (!row->name) return false;

  for (std::unique_ptr<ReversePage> &page : reverseMap) {
    if (page) page->fill(0);
  }
  currentCodePage = nullptr;

  // From the top down, so that the lowest of several bytes sharing one
  // Unicode value is the one kept.
  for (int byte = 0xFF; byte >= 0; byte -= 1) {
    if (!setReverseCell(row->unicode[byte], static_cast<unsigned char>(byte))) return false;
  }

  currentCodePage = row;
  return true;
}

bool loadCharset(const char *name) { return loadBuiltinCodePage(name); }

const char *selectCharset(const char *name) {
  if (!name) {
    if (currentCharsetName) return currentCharsetName;
    name = getDefaultCharset();
  } else if (currentCharsetName && std::strcmp(name, currentCharsetName) == 0) {
    return currentCharsetName;
  }

  char *copy = strdup(name);
  if (!copy) {
    logOutOfMemory();
    return nullptr;
  }

  if (!loadCharset(copy)) {
    std::free(copy);
    return nullptr;
  }

  if (currentCharsetName) {
    std::free(currentCharsetName);
  } else {
    freeAtExit("current-charset", reinterpret_cast<void **>(&currentCharsetName));
  }

  currentCharsetName = copy;
  return currentCharsetName;
}

const char *getCharset() { return selectCharset(nullptr); }

int mapCharToUnicode(Character character) {
  if (!haveCodePage()) return -1;
  if (character < 0 || character > 0xFF) return -1;

  int unicode = currentCodePage->unicode[character];
  if (!unicode && character) return -1;
  return unicode;
}

int mapUnicodeToChar(Character value) {
  if (!haveCodePage()) return -1;
  // The reverse map covers 16-bit values only, as do the code pages.
  if (value < 0 || value > 0xFFFF) return -1;

  const std::unique_ptr<ReversePage> &page = reverseMap[value >> 8];
  if (!page) return -1;

  int byte = (*page)[value & 0xFF];
  if (!byte && value) return -1;
  return byte;
}

size_t convertCharacterToUtf8(Character character, char *buffer) {
  int unicode = mapCharToUnicode(character);
  if (unicode < 0) {
    buffer[0] = 0;
    return 0;
  }
  return encodeUtf8Character(static_cast<unsigned long>(unicode), buffer);
}

int convertUtf8ToCharacter(const char **utf8, int *remaining) {
  int unicode = decodeUtf8Character(utf8, remaining);
  if (unicode < 0) return -1;
  return mapUnicodeToChar(unicode);
}

bool lockCharset(int lockType) {
  void *lock = getLock(&charsetLock, "charset");
  if (!lock) return false;
  return obtainLock(lock, lockType);
}

void unlockCharset() {
  void *lock = getLock(&charsetLock, "charset");
  if (lock) releaseLock(lock);
}
