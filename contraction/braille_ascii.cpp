// The Braille ASCII code: one cell for each character from space to
// underscore, dot n in bit n-1.
#include "contraction/braille_ascii.h"

#include <array>

namespace {

constexpr unsigned char dots(const char *numbers) {
  unsigned char cell = 0;
  for (const char *number = numbers; *number; number += 1) cell |= 1u << (*number - '1');
  return cell;
}

constexpr unsigned char firstCharacter = 0x20;

constexpr std::array<unsigned char, 64> brailleAsciiCells = {
    dots(""),        // space
    dots("2346"),    // !
    dots("5"),       // "
    dots("3456"),    // #
    dots("1246"),    // $
    dots("146"),     // %
    dots("12346"),   // &
    dots("3"),       // '
    dots("12356"),   // (
    dots("23456"),   // )
    dots("16"),      // *
    dots("346"),     // +
    dots("6"),       // ,
    dots("36"),      // -
    dots("46"),      // .
    dots("34"),      // /
    dots("356"),     // 0
    dots("2"),       // 1
    dots("23"),      // 2
    dots("25"),      // 3
    dots("256"),     // 4
    dots("26"),      // 5
    dots("235"),     // 6
    dots("2356"),    // 7
    dots("236"),     // 8
    dots("35"),      // 9
    dots("156"),     // :
    dots("56"),      // ;
    dots("126"),     // <
    dots("123456"),  // =
    dots("345"),     // >
    dots("1456"),    // ?
    dots("4"),       // @
    dots("1"),       // A
    dots("12"),      // B
    dots("14"),      // C
    dots("145"),     // D
    dots("15"),      // E
    dots("124"),     // F
    dots("1245"),    // G
    dots("125"),     // H
    dots("24"),      // I
    dots("245"),     // J
    dots("13"),      // K
    dots("123"),     // L
    dots("134"),     // M
    dots("1345"),    // N
    dots("135"),     // O
    dots("1234"),    // P
    dots("12345"),   // Q
    dots("1235"),    // R
    dots("234"),     // S
    dots("2345"),    // T
    dots("136"),     // U
    dots("1236"),    // V
    dots("2456"),    // W
    dots("1346"),    // X
    dots("13456"),   // Y
    dots("1356"),    // Z
    dots("246"),     // [
    dots("1256"),    // backslash
    dots("12456"),   // ]
    dots("45"),      // ^
    dots("456"),     // _
};

}  // namespace

unsigned char brailleAsciiCell(unsigned char character) {
  if (character < firstCharacter || character >= firstCharacter + brailleAsciiCells.size()) return 0;
  return brailleAsciiCells[character - firstCharacter];
}
