// Character classes of a contraction table: the six built-in ones and those
// the source defines, each one bit of a 32-bit mask.
#include <new>

#include "contraction/contraction_build.h"
#include "core/log.h"
#include "core/utf8.h"

namespace {

// The order is binding: bits are given out in this order from CTC_SPACE upwards, while
// makeCharacterInfo sets the same classes through the CTC_ constants.
const char *const builtinClassNames[] = {"space", "letter", "digit", "punctuation", "uppercase", "lowercase"};

void reportClassOverflow(DataFile *file, const ContractionClassName &name) {
  ContractionMessageText text;
  makeContractionMessageText(&text, name.data(), name.size());
  logDataFileProblem(file, "character class table overflow: %.*s", text.length, text.bytes);
}

}  // namespace

// The text gets no terminating zero, so it must be printed with its length. With three-byte
// characters, 170 fill 510 of the 512 bytes and the next is left out whole.
void makeContractionMessageText(ContractionMessageText *text, const Character *characters, size_t length) {
  text->length = 0;
  for (size_t index = 0; index < length; ++index) {
    char buffer[UTF8_SIZE];
    const size_t size = encodeUtf8Character(static_cast<uint32_t>(characters[index]), buffer);
    if (text->length + size > sizeof(text->bytes)) break;
    for (size_t byte = 0; byte < size; ++byte) text->bytes[text->length++] = buffer[byte];
  }
}

const ContractionClass *addContractionClass(ContractionTableBuild *build, DataFile *file,
                                            const ContractionClassName &name) {
  if (!build->nextClassBit) {
    reportClassOverflow(file, name);
    return nullptr;
  }

  // The list and the next bit change only once the allocation has succeeded, so a failed call uses
  // up no bit.
  ContractionClass *newClass = nullptr;
  try {
    newClass = new ContractionClass{build->classes, build->nextClassBit, name};
  } catch (const std::bad_alloc &) {
    // The built-in classes are added before any file is read.
    if (file) {
      reportClassOverflow(file, name);
    } else {
      logOutOfMemory();
    }
    return nullptr;
  }

  // Doubling past the top bit leaves 0: no class can be added after that.
  build->nextClassBit <<= 1;
  build->classes = newClass;
  return newClass;
}

// The lengths must agree before characters are compared, so the name needs no terminator and "let"
// does not find "letter". Case matters.
const ContractionClass *findContractionClass(const ContractionTableBuild *build, const Character *characters,
                                             unsigned length) {
  for (const ContractionClass *candidate = build->classes; candidate; candidate = candidate->next) {
    if (candidate->name.size() == length && candidate->name.compare(0, length, characters, length) == 0) {
      return candidate;
    }
  }
  return nullptr;
}

int addBuiltinContractionClasses(ContractionTableBuild *build) {
  for (const char *name : builtinClassNames) {
    try {
      // Each char is widened to one Character, which is enough because the built-in names are
      // plain ASCII.
      const ContractionClassName wide(name, name + std::char_traits<char>::length(name));
      if (!addContractionClass(build, nullptr, wide)) return 0;
    } catch (const std::bad_alloc &) {
      logOutOfMemory();
      return 0;
    }
  }
  return 1;
}

void freeContractionClasses(ContractionTableBuild *build) {
  // The head moves on before its node is deleted, and the list ends up null, so a second call does
  // nothing.
  while (ContractionClass *first = build->classes) {
    build->classes = first->next;
    delete first;
  }
}
