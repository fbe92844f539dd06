#pragma once
// North American Braille ASCII: the 64 characters from space to underscore,
// each standing for one six-dot cell, as in BRF files.

// The cell of a character from 0x20 to 0x5F; 0 (the empty cell) for any
// other byte.
unsigned char brailleAsciiCell(unsigned char character);
