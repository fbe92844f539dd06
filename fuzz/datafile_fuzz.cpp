// Arbitrary bytes read as a data file through a directive table that uses
// every operand reader, the conditions and variables, and the writers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/datafile/datafile.h"
#include "core/datafile/directives.h"
#include "fuzz/fuzz_support.h"

namespace {

// Each input becomes an in-memory stream for readDataFileStream, and handleLine passes the lines
// it is given to the directive table. The operand handlers take text, cells, a dot, a number or
// single characters with the engine's readers, and most push a successful read through a writer
// into one shared /dev/null stream. They return 1 whether or not the read succeeded, while "stop"
// returns 0. No result is compared with an expected one, so a fault shows only as a crash, a hang
// or a sanitizer report.
FILE *sink() {
  static FILE *stream = fopen("/dev/null", "w");
  return stream;
}

int takeString(DataFile *file, void *data) {
  CountedString string;
  if (takeStringOperand(file, &string, 0, "string")) writeEscapedText(sink(), string.characters, string.length);
  return 1;
}

int takeLocal(DataFile *file, void *data) {
  CountedString string;
  if (takeStringOperand(file, &string, 1, "local")) writeTextAsUtf8(sink(), string.characters, string.length);
  return 1;
}

int takeCells(DataFile *file, void *data) {
  CountedCells cells;
  if (takeCellsOperand(file, &cells, "cells")) writeCellsAsDots(sink(), cells.cells, cells.length);
  return 1;
}

int takeDot(DataFile *file, void *data) {
  int dot;
  // The dot serves as a bit number, not as a mask: 3 becomes 1u << 3, the cell 0x08.
  if (takeDotOperand(file, &dot)) writeCellDots(sink(), static_cast<unsigned char>(1u << dot));
  return 1;
}

int takeNumber(DataFile *file, void *data) {
  OperandSpan operand;
  int value;
  if (takeOperand(file, &operand, "number") && parseOperandInteger(&value, operand.characters, operand.length)) {
    // The mask brings any int, negative ones too, into 0 to 0x10FFFF: -1 becomes 0x10FFFF. It also
    // clears bits 16 to 19, so 0x1F600 becomes 0xF600.
    writeHexEscape(sink(), static_cast<Character>(value & 0x10FFFF));
  }
  return 1;
}

// Characters one at a time, stepping back now and then, as the text-table
// cell reader does.
int takeCharacters(DataFile *file, void *data) {
  if (!seekNextOperand(file, "characters")) return 1;
  Character character;
  unsigned count = 0;
  while (takeLineCharacter(file, &character)) {
    count += 1;
    // The count is of reads, not positions, so a '<' met again steps back by a different amount.
    // Met on read 5 it steps back 1, on read 6 it steps back 2, and on read 8 it steps back 0 and
    // the loop moves on.
    if (character == '<') stepBackCharacters(file, count % 4);
    // Stepping back makes the loop read characters again, so the line's length alone does not
    // bound it.
    if (count > 1000) break;
  }
  return 1;
}

int takeRest(DataFile *file, void *data) {
  OperandSpan rest;
  if (takeRestOfLine(file, &rest, "text")) writeEscapedText(sink(), rest.characters, rest.length);
  return 1;
}

int checkWord(DataFile *file, const OperandSpan *operand, void *data) {
  return matchesKeyword("yes", operand->characters, operand->length);
}

int ifWord(DataFile *file, void *data) { return evaluateConditionOperand(file, checkWord, 0, "word"); }

int fallback(DataFile *file, void *data) {
  OperandSpan word;
  if (takeOperand(file, &word, "word")) compareKeyword("string", word.characters, word.length);
  return 1;
}

DirectiveEntry entries[] = {
    DATA_FILE_CONDITION_AND_VARIABLE_DIRECTIVES,
    {"string", takeString, 0},
    {"local", takeLocal, 0},
    {"cells", takeCells, 0},
    {"dot", takeDot, 0},
    {"number", takeNumber, 0},
    {"characters", takeCharacters, 0},
    {"rest", takeRest, DIRECTIVE_UNCONDITIONAL},
    {"ifword", ifWord, DIRECTIVE_UNCONDITIONAL},
    {"stop", [](DataFile *, void *) { return 0; }, 0},
    {nullptr, fallback, 0},
};
// The count takes in the last row, whose name is null, because that row carries a handler of its
// own.
DirectiveTable table = {entries, sizeof(entries) / sizeof(entries[0]), nullptr, 0, nullptr};

int handleLine(DataFile *file, void *data) { return dispatchDirective(file, &table, "fuzz directive", data); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  silenceStandardError();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // fmemopen wants a writable buffer, so the input is copied; the copy must outlive the stream.
  std::vector<char> bytes(data, data + size);
  FILE *stream = fmemopen(bytes.data(), bytes.size(), "r");
  if (!stream) return 0;
  readDataFileStream(nullptr, stream, "fuzz", handleLine, nullptr);
  fclose(stream);
  return 0;
}
