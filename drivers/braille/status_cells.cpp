// Numbers drawn into status cells: each digit font puts a digit in the upper
// four dots (1, 2, 4, 5); lowering moves it to dots 3, 7, 6, 8.
#include "drivers/braille/driver_base.h"

namespace {

// A cell is built by taking decimal digits from a number, looking up their patterns in one of
// three fonts, and joining an upper pattern with a lowered one. The second half holds either
// another digit or a flag block.
constexpr unsigned char statusDigits[10] = {0x19, 0x02, 0x12, 0x03, 0x0B, 0x0A, 0x13, 0x1B, 0x1A, 0x11};
constexpr unsigned char turnedStatusDigits[10] = {0x13, 0x08, 0x09, 0x18, 0x1A, 0x0A, 0x19, 0x1B, 0x0B, 0x11};
constexpr unsigned char brailleDigits[10] = {0x1A, 0x01, 0x03, 0x09, 0x19, 0x11, 0x0B, 0x1B, 0x13, 0x0A};
constexpr unsigned char flagDots = 0x1B;

unsigned units(unsigned number) { return number % 10; }
unsigned tens(unsigned number) { return (number / 10) % 10; }

}  // namespace

// Only upper dots are read and only lower ones set, so the result can be ORed with an upper
// pattern without a clash.
unsigned char lowerDigitDots(unsigned char pattern) {
  unsigned char lowered = 0;
  if (pattern & 0x01) lowered |= 0x04;  // dot 1 -> dot 3
  if (pattern & 0x02) lowered |= 0x40;  // dot 2 -> dot 7
  if (pattern & 0x08) lowered |= 0x20;  // dot 4 -> dot 6
  if (pattern & 0x10) lowered |= 0x80;  // dot 5 -> dot 8
  return lowered;
}

// For 42, units give 0x12 and tens 0x0B, lowered to 0x64, so the cell is 0x76. Hundreds are
// dropped: 142 draws the same.
unsigned char renderTwoDigitCell(unsigned number) {
  return statusDigits[units(number)] | lowerDigitDots(statusDigits[tens(number)]);
}

unsigned char renderTwoBrailleDigitCell(unsigned number) {
  return brailleDigits[units(number)] | lowerDigitDots(brailleDigits[tens(number)]);
}

// Tens stay above and units go below, the reverse of renderTwoDigitCell.
unsigned char renderRotatedTwoDigitCell(unsigned number) {
  return turnedStatusDigits[tens(number)] | lowerDigitDots(turnedStatusDigits[units(number)]);
}

unsigned char renderDigitFlagCell(unsigned number, int flag) {
  return lowerDigitDots(statusDigits[units(number)]) | (flag ? flagDots : 0);
}

unsigned char renderBrailleDigitFlagCell(unsigned number, int flag) {
  return lowerDigitDots(brailleDigits[units(number)]) | (flag ? flagDots : 0);
}

unsigned char renderRotatedDigitFlagCell(unsigned number, int flag) {
  return turnedStatusDigits[units(number)] | (flag ? lowerDigitDots(flagDots) : 0);
}
