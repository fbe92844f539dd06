#include "core/utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "core/log.h"

namespace {

using Byte = unsigned char;

constexpr int noCharacter = -1;
constexpr long replacementCharacter = 0x3F;  // '?'
constexpr long largestCodePoint = 0x10FFFF;
// The largest value whose form, with its terminator, fits in UTF8_SIZE bytes.
constexpr unsigned long largestEncodable = 0x7FFFFFFF;

inline bool isContinuation(Byte byte) { return (byte & 0xC0) == 0x80; }

// The continuation bytes a lead byte announces; 0 for FE and FF.
inline int announcedContinuations(Byte lead) {
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  if (lead < 0xFE) return 5;
  return 0;
}

// The smallest value each sequence length may carry; anything less is an
// overlong form, refused so that one character has only one spelling.
constexpr long smallestValue[] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};

int decodeCharacter(const Byte *&next, int &remaining) {
  long value = noCharacter;
  int expected = 0;
  int continuations = 0;

  while (remaining > 0) {
    Byte byte = *next++;
    remaining -= 1;

    if (byte < 0x80) {
      if (expected) goto interrupted;
      value = byte;
      break;
    }

    if (isContinuation(byte)) {
      if (!expected) break;  // stray: value stays "none"
      value = (value << 6) | (byte & 0x3F);
      if (--expected == 0) break;
      continue;
    }

    if (expected) goto interrupted;
    continuations = announcedContinuations(byte);
    if (!continuations) break;
    value = byte & (0x3F >> continuations);
    expected = continuations;
  }

  // Input that ends inside a sequence never yields a partial character.
  if (expected) value = noCharacter;

  while (remaining > 0 && isContinuation(*next)) {
    next += 1;
    remaining -= 1;
    value = noCharacter;
  }

  if (value == noCharacter) return noCharacter;
  if (value < smallestValue[continuations]) return noCharacter;
  if (value > largestCodePoint) return replacementCharacter;
  if (value >= 0xD800 && value <= 0xDFFF) return replacementCharacter;
  return static_cast<int>(value);

interrupted:
  // The interrupting byte starts the next character.
  next -= 1;
  remaining += 1;
  return noCharacter;
}

// The common case of the text decoders, without the bookkeeping of the
// general decoder: the well-formed sequence of a code point at a byte from
// 0x80 up. Each byte is read only after the one before it proved to be part
// of the sequence, so nothing beyond the terminator is touched. Anything
// else gives -1 and is left to decodeCharacter. A continuation byte behind
// the sequence is not looked for here.
inline long decodeWellFormedSequence(const Byte *&next) {
  const Byte *byte = next;
  long value;

  if (byte[0] < 0xC2) {
    return noCharacter;  // continuation, or an overlong lead
  } else if (byte[0] < 0xE0) {
    if (!isContinuation(byte[1])) return noCharacter;
    value = ((byte[0] & 0x1F) << 6) | (byte[1] & 0x3F);
    byte += 2;
  } else if (byte[0] < 0xF0) {
    if (!isContinuation(byte[1]) || !isContinuation(byte[2])) return noCharacter;
    value = ((byte[0] & 0x0F) << 12) | ((byte[1] & 0x3F) << 6) | (byte[2] & 0x3F);
    if (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF)) return noCharacter;
    byte += 3;
  } else if (byte[0] < 0xF5) {
    if (!isContinuation(byte[1]) || !isContinuation(byte[2]) || !isContinuation(byte[3])) return noCharacter;
    value = ((byte[0] & 0x07) << 18) | ((byte[1] & 0x3F) << 12) | ((byte[2] & 0x3F) << 6) | (byte[3] & 0x3F);
    if (value < 0x10000 || value > largestCodePoint) return noCharacter;
    byte += 4;
  } else {
    return noCharacter;
  }

  next = byte;
  return value;
}

// The same with the look behind the character, for a decoder that takes
// one character at a time: the result decodeCharacter would give, or -1
// when only it can tell.
inline long decodeWellFormed(const Byte *&next) {
  const Byte *byte = next;
  long value;

  if (*byte < 0x80) {
    value = *byte++;
  } else if ((value = decodeWellFormedSequence(byte)) == noCharacter) {
    return noCharacter;
  }

  if (isContinuation(*byte)) return noCharacter;
  next = byte;
  return value;
}

}  // namespace

size_t encodeUtf8Character(unsigned long codePoint, char *buffer) {
  if (codePoint < 0x80) {
    buffer[0] = static_cast<char>(codePoint);
    buffer[1] = 0;
    return 1;
  }

  if (codePoint > largestEncodable) {
    buffer[0] = 0;
    return 0;
  }

  Byte bytes[UTF8_SIZE];
  Byte *start = bytes + UTF8_SIZE;
  size_t continuations = 0;

  // Six bits per continuation byte from the end, until what is left fits
  // beside the lead byte's marker (6 - n free bits after n continuations).
  do {
    *--start = 0x80 | (codePoint & 0x3F);
    codePoint >>= 6;
    continuations += 1;
  } while (codePoint > (0x3Fu >> continuations));
  *--start = static_cast<Byte>((0xFF00u >> (continuations + 1)) | codePoint);

  size_t count = bytes + UTF8_SIZE - start;
  for (size_t index = 0; index < count; index += 1) buffer[index] = static_cast<char>(start[index]);
  buffer[count] = 0;
  return count;
}

std::string utf8FromCharacters(const Character *characters, size_t count) {
  std::string text;
  text.reserve(count);
  char buffer[UTF8_SIZE];
  for (size_t index = 0; index < count; index += 1) {
    text.append(buffer, encodeUtf8Character(static_cast<unsigned long>(characters[index]), buffer));
  }
  return text;
}

unsigned utf8SequenceLength(unsigned char byte) {
  if (byte < 0x80) return 1;
  if (isContinuation(byte)) return 0;
  const int continuations = announcedContinuations(byte);
  return continuations ? static_cast<unsigned>(continuations) + 1 : 0;
}

int decodeUtf8Character(const char **utf8, int *remaining) {
  const Byte *next = reinterpret_cast<const Byte *>(*utf8);
  int result = decodeCharacter(next, *remaining);
  *utf8 = reinterpret_cast<const char *>(next);
  return result;
}

size_t countUtf8Characters(const char *utf8) {
  const Byte *next = reinterpret_cast<const Byte *>(utf8);
  size_t count = 0;

  while (*next) {
    if (decodeWellFormed(next) == noCharacter) {
      int remaining = UTF8_SIZE;
      if (decodeCharacter(next, remaining) == noCharacter) break;
    }
    count += 1;
  }

  return count;
}

void decodeUtf8Text(const char **utf8, Character **characters, size_t room) {
  const Byte *next = reinterpret_cast<const Byte *>(*utf8);
  Character *output = *characters;
  if (!room) return;

  Character *const last = output + (room - 1);
  // Where the character stored last began. A continuation byte right behind
  // a character makes that character invalid; rather than look ahead after
  // every character, the fast paths find it at the start of the next one
  // and take the character back.
  const Byte *previous = nullptr;

  while (output < last) {
    const Byte *const start = next;
    const Byte lead = *next;

    if (lead - 1u < 0x7Fu) {
      *output++ = lead;
      next += 1;
      previous = start;
      continue;
    }

    if (!lead) break;

    if (isContinuation(lead) && previous) {
      output -= 1;
      next = previous;
      break;
    }

    long character = decodeWellFormedSequence(next);
    if (character == noCharacter) {
      // An invalid sequence leaves the text at its first byte, so that the
      // caller sees where it is and never mistakes a sequence cut short by
      // the terminator for the end of the text.
      int remaining = UTF8_SIZE;
      character = decodeCharacter(next, remaining);
      if (character == noCharacter) {
        next = start;
        break;
      }
    }

    *output++ = static_cast<Character>(character);
    previous = start;
  }

  if (output == last && previous && isContinuation(*next)) {
    output -= 1;
    next = previous;
  }

  *output = 0;
  *utf8 = reinterpret_cast<const char *>(next);
  *characters = output;
}

char *makeUtf8FromCharacters(const Character *characters, size_t count, size_t *length) {
  if (count > (SIZE_MAX - 1) / UTF8_SIZE) {
    errno = ENOMEM;
    logOutOfMemory();
    return nullptr;
  }

  char *text = static_cast<char *>(std::malloc(count * UTF8_SIZE + 1));
  if (!text) {
    logOutOfMemory();
    return nullptr;
  }

  char *end = text;
  for (size_t index = 0; index < count; index += 1) {
    size_t size = encodeUtf8Character(static_cast<unsigned long>(characters[index]), end);
    if (size) {
      end += size;
    } else {
      *end++ = ' ';
    }
  }
  *end = 0;

  if (length) *length = end - text;
  return text;
}

bool writeCharacterUtf8(FILE *stream, Character character) {
  char buffer[UTF8_SIZE];
  size_t count = encodeUtf8Character(static_cast<unsigned long>(character), buffer);

  if (!count) {
    logHexBytes(LOG_ERR, "invalid Unicode character", &character, sizeof(character));
    return false;
  }

  if (std::fwrite(buffer, 1, count, stream) != count) {
    logErrnoFailure("fwrite");
    return false;
  }

  return true;
}

bool writeUtf8Characters(FILE *stream, const Character *characters, size_t count) {
  for (size_t index = 0; index < count; index += 1) {
    if (!writeCharacterUtf8(stream, characters[index])) return false;
  }
  return true;
}
