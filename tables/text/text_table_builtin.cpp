// The built-in text table: a constant image laid out exactly as a compiled
// one, so that every lookup reads it like any other table. It is never freed.
#include <algorithm>
#include <array>
#include <cstddef>

#include "tables/text/text_table.h"

namespace {

// The dots of U+0000 to U+00FF; "0" is the empty cell and "" marks U+00A0,
// which is an alias of the space. The 255 patterns are all different.
constexpr const char *latinDots[0x100] = {
    /* 00 */ "478",
    "178",
    "1278",
    "1478",
    "14578",
    "1578",
    "12478",
    "124578",
    "12578",
    "2478",
    "24578",
    "1378",
    "12378",
    "13478",
    "134578",
    "13578",
    /* 10 */ "123478",
    "1234578",
    "123578",
    "23478",
    "234578",
    "13678",
    "123678",
    "245678",
    "134678",
    "1345678",
    "135678",
    "24678",
    "125678",
    "1245678",
    "4578",
    "45678",
    /* 20 */ "0",
    "2346",
    "5",
    "3456",
    "1246",
    "146",
    "12346",
    "3",
    "12356",
    "23456",
    "16",
    "346",
    "6",
    "36",
    "46",
    "34",
    /* 30 */ "356",
    "2",
    "23",
    "25",
    "256",
    "26",
    "235",
    "2356",
    "236",
    "35",
    "156",
    "56",
    "126",
    "123456",
    "345",
    "1456",
    /* 40 */ "47",
    "17",
    "127",
    "147",
    "1457",
    "157",
    "1247",
    "12457",
    "1257",
    "247",
    "2457",
    "137",
    "1237",
    "1347",
    "13457",
    "1357",
    /* 50 */ "12347",
    "123457",
    "12357",
    "2347",
    "23457",
    "1367",
    "12367",
    "24567",
    "13467",
    "134567",
    "13567",
    "2467",
    "12567",
    "124567",
    "457",
    "456",
    /* 60 */ "4",
    "1",
    "12",
    "14",
    "145",
    "15",
    "124",
    "1245",
    "125",
    "24",
    "245",
    "13",
    "123",
    "134",
    "1345",
    "135",
    /* 70 */ "1234",
    "12345",
    "1235",
    "234",
    "2345",
    "136",
    "1236",
    "2456",
    "1346",
    "13456",
    "1356",
    "246",
    "1256",
    "12456",
    "45",
    "4567",
    /* 80 */ "48",
    "18",
    "128",
    "148",
    "1458",
    "158",
    "1248",
    "12458",
    "1258",
    "248",
    "2458",
    "138",
    "1238",
    "1348",
    "13458",
    "1358",
    /* 90 */ "12348",
    "123458",
    "12358",
    "2348",
    "23458",
    "1368",
    "12368",
    "24568",
    "13468",
    "134568",
    "13568",
    "2468",
    "12568",
    "124568",
    "458",
    "4568",
    /* A0 */ "",
    "23467",
    "12467",
    "34567",
    "1467",
    "123467",
    "1567",
    "357",
    "57",
    "23567",
    "8",
    "1267",
    "2567",
    "367",
    "2367",
    "267",
    /* B0 */ "3567",
    "3467",
    "237",
    "257",
    "37",
    "567",
    "2357",
    "467",
    "67",
    "27",
    "7",
    "3457",
    "123567",
    "1234567",
    "234567",
    "14567",
    /* C0 */ "23578",
    "1678",
    "278",
    "578",
    "1234678",
    "34578",
    "378",
    "34678",
    "235678",
    "12678",
    "2378",
    "12345678",
    "23678",
    "14678",
    "2578",
    "1235678",
    /* D0 */ "678",
    "4678",
    "3578",
    "145678",
    "25678",
    "5678",
    "234678",
    "167",
    "3478",
    "35678",
    "15678",
    "2678",
    "2345678",
    "124678",
    "3678",
    "345678",
    /* E0 */ "2358",
    "168",
    "28",
    "58",
    "123468",
    "3458",
    "38",
    "3468",
    "23568",
    "1268",
    "238",
    "1234568",
    "2368",
    "1468",
    "258",
    "123568",
    /* F0 */ "68",
    "468",
    "358",
    "14568",
    "2568",
    "568",
    "23468",
    "347",
    "348",
    "3568",
    "1568",
    "268",
    "234568",
    "12468",
    "368",
    "34568",
};

// Both ends of the range are included, and every character in it gets the same dots.
struct DotsRange {
  const char *dots;
  Character first;
  Character last;
};

// Box drawing: dots only, no pattern points back to these characters.
constexpr DotsRange boxDrawing[] = {
    {"2356", 0x2500, 0x2501},     {"2356", 0x2504, 0x2505},     {"2356", 0x2508, 0x2509},
    {"2356", 0x254C, 0x254D},     {"2356", 0x2550, 0x2550},     {"2356", 0x2574, 0x2574},
    {"2356", 0x2576, 0x2576},     {"2356", 0x2578, 0x2578},     {"2356", 0x257A, 0x257A},
    {"2356", 0x257C, 0x257C},     {"2356", 0x257E, 0x257E},

    {"12345678", 0x2502, 0x2503}, {"12345678", 0x2506, 0x2507}, {"12345678", 0x250A, 0x250B},
    {"12345678", 0x251C, 0x252B}, {"12345678", 0x253C, 0x254B}, {"12345678", 0x254E, 0x254F},
    {"12345678", 0x2551, 0x2551}, {"12345678", 0x255E, 0x2563}, {"12345678", 0x256A, 0x256C},
    {"12345678", 0x257D, 0x257D}, {"12345678", 0x257F, 0x257F}, {"12345678", 0x2588, 0x2588},

    {"235678", 0x250C, 0x2513},   {"235678", 0x252C, 0x2533},   {"235678", 0x2552, 0x2557},
    {"235678", 0x2564, 0x2566},   {"235678", 0x256D, 0x256E},   {"235678", 0x2577, 0x2577},
    {"235678", 0x257B, 0x257B},   {"235678", 0x2586, 0x2586},

    {"123456", 0x2514, 0x251B},   {"123456", 0x2534, 0x253B},   {"123456", 0x2558, 0x255D},
    {"123456", 0x2567, 0x2569},   {"123456", 0x256F, 0x2570},   {"123456", 0x2575, 0x2575},
    {"123456", 0x2579, 0x2579},

    {"47", 0x2571, 0x2571},       {"18", 0x2572, 0x2572},       {"1478", 0x2573, 0x2573},
    {"1245", 0x2580, 0x2580},     {"78", 0x2582, 0x2582},       {"3678", 0x2584, 0x2584},
};

// Each range is mapped in order onto the characters from target on, or, with
// step 0, wholly onto target.
struct AliasRange {
  // An alias goes to target + step * (character - first). In the range that starts at U+2460 with
  // target '1', U+2462 becomes '1' + 2 = '3'. With step 0, U+2005 becomes a plain space, like the
  // rest of its range.
  Character first;
  Character last;
  Character target;
  Character step = 1;
};

// The ranges must not overlap each other or the mathematical blocks: alias() appends an entry on
// each call without looking for an earlier one. They need not be in order, since finish() sorts
// the entries; U+24EA already stands before U+249C here.
constexpr AliasRange aliasRanges[] = {
    {0x00A0, 0x00A0, ' '},   {0x2002, 0x200A, ' ', 0}, {0x202F, 0x202F, ' '},   {0x205F, 0x205F, ' '},
    {0x2460, 0x2468, '1'},   {0x24EA, 0x24EA, '0'},    {0x249C, 0x24B5, 'a'},   {0x24B6, 0x24CF, 'A'},
    {0x24D0, 0x24E9, 'a'},   {0xFF10, 0xFF19, '0'},    {0xFF21, 0xFF3A, 'A'},   {0xFF41, 0xFF5A, 'a'},
    {0x1F110, 0x1F129, 'A'}, {0x1F130, 0x1F149, 'A'},  {0x1F150, 0x1F169, 'A'}, {0x1F170, 0x1F189, 'A'},
};

// Mathematical letters: 26 blocks of 26, capitals first; digits: 5 blocks of 10.
constexpr Character mathematicalLetters = 0x1D400;
// 26 blocks of 26 letters make 676 aliases, U+1D400 to U+1D6A3.
constexpr unsigned mathematicalLetterBlocks = 26;
constexpr Character mathematicalDigits = 0x1D7CE;
// 5 blocks of 10 digits make 50 aliases, U+1D7CE to U+1D7FF.
constexpr unsigned mathematicalDigitBlocks = 5;

// Rows 0x00, 0x20, 0x24, 0x25 and 0xFF of plane 0, and 0xD4 to 0xD7 and 0xF1 of plane 1. A
// definition or alias in any other row needs this count raised.
constexpr unsigned builtinRowCount = 10;
// 266 from aliasRanges, 676 letters and 50 digits. Adjust it with every change to those ranges, or
// the build stops in finish().
constexpr unsigned builtinAliasCount = 992;

// Plays the part of the block that a compiled table grows at run time. The sizes are fixed, and
// the offsets stored in it come from offsetof. There is one group and two planes, so only
// characters up to U+1FFFF can have a place here.
struct BuiltinImage {
  TextTableHeader header;
  TextTablePlanes group0;
  TextTableRows plane0;
  TextTableRows plane1;
  TextTableRow rows[builtinRowCount];
  TextTableAlias aliases[builtinAliasCount];
};

// Dot n sets bit n - 1, so "478" gives 0x08 + 0x40 + 0x80 = 0xC8. A '0' sets no bit, which makes
// "0" the empty cell. Other characters must be '1' to '8'.
constexpr unsigned char dotsFromText(const char *text) {
  unsigned char dots = 0;
  for (; *text; ++text) {
    if (*text != '0') dots |= static_cast<unsigned char>(1u << (*text - '1'));
  }
  return dots;
}

// Fills a BuiltinImage during constant evaluation. define() and alias() may come in any order and
// take rows as they need them; finish() comes last, because it sorts the aliases and writes their
// place and count into the header.
class ImageMaker {
 public:
  // The image starts zeroed, so every offset not set here or in rowOf() reads as absent. Both
  // planes are linked at once, while their rows are linked on first use.
  constexpr ImageMaker() : image_{} {
    image_.header.groups[0] = offsetof(BuiltinImage, group0);
    image_.group0[0] = offsetof(BuiltinImage, plane0);
    image_.group0[1] = offsetof(BuiltinImage, plane1);
  }

  constexpr void define(Character character, unsigned char dots, bool reverse) {
    TextTableRow &row = rowOf(character);
    const unsigned cell = textTableCellOf(character);
    row.cells[cell] = dots;
    row.defined[cell / 8] |= static_cast<unsigned char>(1u << (cell % 8));
    // With reverse the pattern also reads back as this character, and a later call with the same
    // dots would replace it, unlike setTextTableDotsCharacter, which keeps the first. Box drawing
    // passes false: U+2500 shows dots 2356, but that pattern still reads back as '7'.
    if (reverse) {
      image_.header.toCharacter[dots] = character;
      image_.header.dotsDefined[dots / 8] |= static_cast<unsigned char>(1u << (dots % 8));
    }
  }

  constexpr void alias(Character from, Character to) {
    TextTableRow &row = rowOf(from);
    const unsigned cell = textTableCellOf(from);
    // Sets only the aliased bit. The cell stays undefined, with no dots of its own; the dots are
    // those of the target character.
    row.aliased[cell / 8] |= static_cast<unsigned char>(1u << (cell % 8));
    image_.aliases[aliasCount_++] = TextTableAlias{from, to};
  }

  constexpr BuiltinImage finish() {
    // Entries arrive in the order of the calls, while a finished image must have them sorted by
    // from as unsigned values.
    std::sort(image_.aliases, image_.aliases + aliasCount_,
              [](const TextTableAlias &left, const TextTableAlias &right) {
                return static_cast<uint32_t>(left.from) < static_cast<uint32_t>(right.from);
              });
    image_.header.aliasesOffset = offsetof(BuiltinImage, aliases);
    image_.header.aliasCount = aliasCount_;
    // Every row and alias slot must have been used: a constant evaluation
    // fails here otherwise.
    if (rowCount_ != builtinRowCount || aliasCount_ != builtinAliasCount) throw "builtin text table miscounted";
    return image_;
  }

 private:
  constexpr TextTableRow &rowOf(Character character) {
    // Any plane other than 0 lands in plane1, so characters must stay below U+20000.
    TableOffset *rows = textTablePlaneOf(character) ? image_.plane1 : image_.plane0;
    TableOffset &offset = rows[textTableRowOf(character)];
    if (!offset) {
      // Rows are handed out in order of first use. The first, for U+0000, gets the offset of the
      // rows array itself, which is never 0 because the header and the level tables come before
      // it; a zero slot can thus safely mean not yet assigned.
      offset = static_cast<TableOffset>(offsetof(BuiltinImage, rows) + rowCount_ * sizeof(TextTableRow));
      ++rowCount_;
    }
    // Turns the offset back into an array index, since constant evaluation does not allow casting
    // a byte address to a row. An eleventh row would index past the array and stop compilation
    // here.
    return image_.rows[(offset - offsetof(BuiltinImage, rows)) / sizeof(TextTableRow)];
  }

  BuiltinImage image_;
  unsigned rowCount_ = 0;
  unsigned aliasCount_ = 0;
};

constexpr BuiltinImage makeBuiltinImage() {
  ImageMaker maker;

  for (unsigned character = 0; character < 0x100; ++character) {
    if (*latinDots[character])
      maker.define(static_cast<Character>(character), dotsFromText(latinDots[character]), true);
  }
  for (const DotsRange &range : boxDrawing) {
    // The loop includes last, so a range whose first equals its last still defines one character.
    for (Character character = range.first; character <= range.last; ++character) {
      maker.define(character, dotsFromText(range.dots), false);
    }
  }

  for (const AliasRange &range : aliasRanges) {
    for (Character character = range.first; character <= range.last; ++character) {
      // For the range U+FF21 to U+FF3A with target 'A', U+FF23 is 2 past first and becomes 'A' + 2
      // = 'C'.
      maker.alias(character, range.target + range.step * (character - range.first));
    }
  }
  for (unsigned block = 0; block < mathematicalLetterBlocks; ++block) {
    const Character first = mathematicalLetters + static_cast<Character>(block * 26);
    // Even blocks are capitals and odd ones small letters. Block 1 starts at U+1D41A, so its
    // letter 2, U+1D41C, becomes 'c'.
    for (Character letter = 0; letter < 26; ++letter) maker.alias(first + letter, ((block % 2) ? 'a' : 'A') + letter);
  }
  for (unsigned block = 0; block < mathematicalDigitBlocks; ++block) {
    const Character first = mathematicalDigits + static_cast<Character>(block * 10);
    // Each block starts again at '0': block 1 begins at U+1D7D8, so U+1D7DB becomes '3'.
    for (Character digit = 0; digit < 10; ++digit) maker.alias(first + digit, '0' + digit);
  }

  return maker.finish();
}

// Evaluated wholly by the compiler, so a wrong count shows up as a build error, and nothing has to
// run at start-up to fill the image.
constexpr BuiltinImage builtinImage = makeBuiltinImage();
// The table keeps only the header's address, and offsets count from the start of the image, so the
// two must coincide.
static_assert(offsetof(BuiltinImage, header) == 0);

}  // namespace

// Size 0 makes freeTextTable return without freeing, which matters because neither this object nor
// its image came from the heap.
TextTable builtinTextTable = {&builtinImage.header, 0};
