#pragma once
// The system's character type: one Unicode code point per unit.
#include <cwchar>

using Character = wchar_t;

// The braille-pattern block U+2800-U+28FF: a pattern's dots (dot n in bit
// n-1) are the low byte of its character.
inline constexpr Character BRAILLE_PATTERN_BASE = 0x2800;

constexpr Character braillePatternCharacter(unsigned char dots) { return BRAILLE_PATTERN_BASE + dots; }
