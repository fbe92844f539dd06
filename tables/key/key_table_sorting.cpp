// The case fold of keyword comparisons, for sorting by name.
#include <cwctype>

#include "tables/key/key_table_compiler.h"

// Each byte of a UTF-8 name as a character, in lower case, as the keyword
// comparisons of the data-file engine fold it.
Character foldKeywordByte(unsigned char byte) {
  if (byte < 0x80) return (byte >= 'A' && byte <= 'Z') ? byte + ('a' - 'A') : byte;
  return static_cast<Character>(towlower(byte));
}
