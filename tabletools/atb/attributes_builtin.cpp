// The built-in attributes table: the foreground colour on dots 1 to 3, the
// background colour on dots 4 to 6, brightness on dot 7 and blink on dot 8.
#include <array>

#include "tabletools/atb/attributes_table.h"

namespace {

// The dot bit of each attribute bit, from bit 0 (fg-blue) to bit 7 (blink).
constexpr unsigned char dotOfAttributeBit[8] = {0x01, 0x02, 0x04, 0x40, 0x08, 0x10, 0x20, 0x80};

constexpr std::array<unsigned char, ATTRIBUTES_TABLE_SIZE> makeBuiltinImage() {
  std::array<unsigned char, ATTRIBUTES_TABLE_SIZE> image{};
  for (unsigned value = 0; value < ATTRIBUTES_TABLE_SIZE; ++value) {
    unsigned char dots = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (value & (1u << bit)) dots |= dotOfAttributeBit[bit];
    }
    image[value] = dots;
  }
  return image;
}

constexpr std::array<unsigned char, ATTRIBUTES_TABLE_SIZE> builtinImage = makeBuiltinImage();
static_assert(builtinImage[0x08] == 0x40 && builtinImage[0x10] == 0x08);

}  // namespace

AttributesTable builtinAttributesTable = {builtinImage.data(), 0};
AttributesTable *currentAttributesTable = &builtinAttributesTable;
