// Growing arrays, copying texts and quoting operands for the key-table
// compiler; each allocation failure is logged where it happens.
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/utf8.h"
#include "tables/key/key_table_compiler.h"

// Supplies memory and quoting helpers that report failure through their result. The growing
// functions replace the caller's pointer only after realloc succeeds, so the old array stays
// usable on failure; keyTableOutOfMemory logs nothing, but marks the build failed and returns
// false for the caller to pass on.
bool keyTableOutOfMemory(KeyTableBuild *build) {
  build->failed = true;
  return false;
}

bool growArray(void **array, unsigned *size, unsigned count, size_t elementSize) {
  if (count < *size) return true;

  const unsigned newSize = *size ? *size * 2 : 8;
  void *grown = realloc(*array, newSize * elementSize);
  if (!grown) {
    logOutOfMemory();
    return false;
  }

  *array = grown;
  *size = newSize;
  return true;
}

// The room is worked out from the count alone: at count 4 the array grows to 8 elements, and
// counts 5 to 7 return early. Call it before each single append, since a skipped power of two
// would miss a growth.
bool growUnsizedArray(void **array, unsigned count, size_t elementSize) {
  // Full exactly when the count is 0 or a power of two.
  if (count & (count - 1)) return true;

  const unsigned room = count ? count * 2 : 1;
  void *grown = realloc(*array, room * elementSize);
  if (!grown) {
    logOutOfMemory();
    return false;
  }

  *array = grown;
  return true;
}

Character *copyCharacters(const Character *characters, unsigned length) {
  auto copy = static_cast<Character *>(malloc((length + 1) * sizeof(Character)));
  if (!copy) {
    logOutOfMemory();
    return nullptr;
  }

  if (length) memcpy(copy, characters, length * sizeof(Character));
  copy[length] = 0;
  return copy;
}

Character *copyCharacters(const char *utf8) {
  const size_t count = countUtf8Characters(utf8);
  auto copy = static_cast<Character *>(malloc((count + 1) * sizeof(Character)));
  if (!copy) {
    logOutOfMemory();
    return nullptr;
  }

  Character *next = copy;
  decodeUtf8Text(&utf8, &next, count + 1);
  *next = 0;
  return copy;
}

void logOperandProblem(DataFile *file, const char *format, const Character *characters, unsigned length) {
  const std::string text = utf8FromCharacters(characters, length);
  // The format must take an int length and then the text, as "%.*s" does.
  logDataFileProblem(file, format, static_cast<int>(text.size()), text.data());
}
