#pragma once
// Re-coding text through braille: each character becomes a dot pattern
// through the input table and each pattern a character again through the
// output table. Either side may be the braille-pattern block itself.
#include <cstddef>
#include <cstdio>
#include <vector>

#include "core/character.h"
#include "core/utf8.h"
#include "tables/text/text_table.h"

// The pseudo-table of the braille-pattern characters, and the input table
// of the current locale.
constexpr const char *RECODING_UNICODE_TABLE = "unicode";
constexpr const char *RECODING_LOCALE_TABLE = "auto";

// Input is read in blocks of this many bytes.
constexpr size_t RECODING_BLOCK_SIZE = 4096;
// Output is written once this much is pending, or sooner when the input
// has nothing more ready.
constexpr size_t RECODING_OUTPUT_SIZE = 0x10000;

// The null table stands for "unicode".
using CharacterToDots = unsigned char (*)(const TextTable *table, Character character);
using DotsToCharacter = Character (*)(const TextTable *table, unsigned char dots);

// The UTF-8 form of a re-coded character; length 0 while not yet worked out.
// Eight bytes in all, so that it is copied whole.
struct RecodedCharacter {
  char bytes[UTF8_SIZE];
  unsigned char length;
};

struct TextRecoder {
  const TextTable *inputTable;   // null for "unicode"
  const TextTable *outputTable;  // null for "unicode"
  CharacterToDots characterToDots;
  DotsToCharacter dotsToCharacter;
  bool sixDots;
  FILE *outputStream;
  const char *outputName;

  // Output not yet handed to the stream.
  std::vector<char> output;
  size_t outputLength;
  // Every character of the Basic Multilingual Plane re-codes the same way
  // each time, so its UTF-8 form is worked out once.
  std::vector<RecodedCharacter> recoded;
};

// 1 with the table (null for "unicode"), or 0 when it cannot be had (the
// reason has been logged). The table is the caller's to free.
int loadRecodingTable(const char *tablesDirectory, const char *name, TextTable **table);

// Chooses the conversions for the tables and readies the recoder to write
// to the stream; 0 (logged) when there is no memory for its buffers.
bool startTextRecoder(TextRecoder *recoder, const TextTable *inputTable, const TextTable *outputTable, bool sixDots,
                      FILE *outputStream, const char *outputName);

// What a character becomes: control characters and blanks without dots
// stay as they are; everything else goes through both tables.
Character recodeCharacter(const TextRecoder *recoder, Character character);
// Appends the UTF-8 form of the re-coded character to the pending output,
// writing what is pending first when there is much of it; 0 (logged) when
// that write fails.
int putRecodedCharacter(TextRecoder *recoder, Character character);

// Re-codes a whole stream to the output stream and flushes it; 0 after a
// read, decoding or write error (logged with the stream's name).
int recodeStream(TextRecoder *recoder, FILE *stream, const char *name);
