// GNOME Braille tables: characters defined one per line, either by name
// ("UNICODE-CHAR U+0041 U+2801") or, inside a UCS block, as the character
// and its braille-pattern character.
#include <string>

#include "core/charset.h"
#include "core/datafile/datafile.h"
#include "core/utf8.h"
#include "tabletools/ttb/table_formats.h"

namespace {

// Reads a GNOME Braille table into a text-table build, one line at a time. processGnomeBrailleLine
// picks one of two directive tables by insideUcsBlock, and both kinds of character line end in
// defineGnomeCharacter, which checks the pattern and stores the cell. The flag is shared by the
// whole file, changed by the UCS-BLOCK handler and reset before each read, so two tables cannot be
// read at the same time. A handler returns 1 for a line it has reported and dropped, just as for a
// good one.
constexpr unsigned long unicodeLimit = 0x10FFFF;

// Set between "UCS-BLOCK START" and "UCS-BLOCK END".
bool insideUcsBlock = false;

TextTableBuild *buildOf(void *data) { return static_cast<TextTableBuild *>(data); }

// The format must hold exactly one %.*s, since the text is passed as a length and a pointer.
void reportOperand(DataFile *file, const char *format, const OperandSpan &operand) {
  const std::string text = utf8FromCharacters(operand.characters, operand.length);
  logDataFileProblem(file, format, static_cast<int>(text.size()), text.c_str());
}

// The low byte of a braille-pattern character is the dot mask itself: U+2813 gives 0x13, dots 1, 2
// and 5. *dots is not set when the result is false.
bool getBraillePatternDots(DataFile *file, Character character, unsigned char *dots) {
  if (!isBraillePatternCharacter(character)) {
    logDataFileProblem(file, "invalid braille representation");
    return false;
  }
  *dots = static_cast<unsigned char>(character & 0xFF);
  return true;
}

bool takeGnomeUnicodeCharacter(DataFile *file, const char *description, Character *character) {
  OperandSpan operand;
  if (!takeOperand(file, &operand, description)) return false;

  // The length is tested first, so the two characters after it are read only when they exist, and
  // a bare U+ without digits is refused. The U must be a capital.
  bool valid = operand.length > 2 && operand.characters[0] == 'U' && operand.characters[1] == '+';
  unsigned long value = 0;
  // Testing the limit after each digit stops the loop at the first digit that goes too far, so a
  // long operand cannot overflow the value.
  for (unsigned index = 2; valid && index < operand.length; ++index) {
    // A value past the last code point names no character.
    valid = parseHexDigit(operand.characters[index], &value) && value <= unicodeLimit;
  }

  if (!valid) {
    reportOperand(file, "invalid Unicode character: %.*s", operand);
    return false;
  }
  *character = static_cast<Character>(value);
  return true;
}

int defineGnomeCharacter(DataFile *file, void *data, Character character, Character pattern) {
  unsigned char dots;
  // A bad pattern costs only this line, hence 1; a failure to store the cell is passed on below as
  // the handler's own result.
  if (!getBraillePatternDots(file, pattern, &dots)) return 1;
  return defineTextTableCharacter(buildOf(data), character, dots);
}

int handleUcsCharacter(DataFile *file, void *data) {
  OperandSpan characters;
  if (!takeOperand(file, &characters, "character string")) return 1;
  if (characters.length > 1) {
    logDataFileProblem(file, "multi-character string not supported");
    return 1;
  }

  OperandSpan pattern;
  if (!takeOperand(file, &pattern, "braille representation")) return 1;
  if (pattern.length > 1) {
    logDataFileProblem(file, "multi-cell braille representation not supported");
    return 1;
  }
  return defineGnomeCharacter(file, data, characters.characters[0], pattern.characters[0]);
}

int handleUnicodeCharacter(DataFile *file, void *data) {
  Character character;
  Character pattern;
  // Neither character is used unless both operands are good, so a bad pattern never leaves a
  // half-made definition.
  if (!takeGnomeUnicodeCharacter(file, "character", &character) ||
      !takeGnomeUnicodeCharacter(file, "braille representation", &pattern)) {
    return 1;
  }
  return defineGnomeCharacter(file, data, character, pattern);
}

int handleEncoding(DataFile *file, void *) {
  OperandSpan operand;
  if (!takeOperand(file, &operand, "character encoding name")) return 1;
  // Another encoding is only reported; the lines after it are still read.
  if (!matchesKeyword("UTF-8", operand.characters, operand.length)) {
    reportOperand(file, "unsupported character encoding: %.*s", operand);
  }
  return 1;
}

// Accepts both DELEGATE FILE name and DELEGATE name. In the first form the second takeOperand
// overwrites the operand, so in either case it holds the file name by the time the file is
// included.
int handleDelegate(DataFile *file, void *) {
  OperandSpan operand;
  if (!takeOperand(file, &operand, "delegate type")) return 1;
  // Any other type is itself the name of the file.
  if (matchesKeyword("FILE", operand.characters, operand.length) && !takeOperand(file, &operand, "file name")) {
    return 1;
  }
  // The result of the included file is passed on, not replaced by 1 as for a bad operand.
  return processIncludedFile(file, operand.characters, operand.length);
}

int handleUcsBlock(DataFile *file, void *) {
  OperandSpan operand;
  if (!takeOperand(file, &operand, "UCS block action")) return 1;

  // START and END must alternate. A second START inside a block is reported and leaves the block
  // open, and so does any other word.
  const char *expected = insideUcsBlock ? "END" : "START";
  if (matchesKeyword(expected, operand.characters, operand.length)) {
    insideUcsBlock = !insideUcsBlock;
  } else {
    const std::string text = utf8FromCharacters(operand.characters, operand.length);
    logDataFileProblem(file, "unexpected UCS block action: %.*s (expecting %s)", static_cast<int>(text.size()),
                       text.c_str(), expected);
  }
  return 1;
}

const DirectiveEntry mainDirectiveEntries[] = {
    {"ENCODING", handleEncoding, 0},
    {"DELEGATE", handleDelegate, 0},
    {"UCS-BLOCK", handleUcsBlock, 0},
    {"UCS-CHAR", handleUcsCharacter, 0},
    {"UNICODE-CHAR", handleUnicodeCharacter, 0},
};

DirectiveTable mainDirectives = {mainDirectiveEntries, sizeof(mainDirectiveEntries) / sizeof(mainDirectiveEntries[0]),
                                 nullptr, 0, nullptr};

// Inside a block every other line is a character and its pattern.
const DirectiveEntry ucsBlockDirectiveEntries[] = {
    {"UCS-BLOCK", handleUcsBlock, 0},
    {nullptr, handleUcsCharacter, 0},
};

DirectiveTable ucsBlockDirectives = {ucsBlockDirectiveEntries,
                                     sizeof(ucsBlockDirectiveEntries) / sizeof(ucsBlockDirectiveEntries[0]), nullptr, 0,
                                     nullptr};

int processGnomeBrailleLine(DataFile *file, void *data) {
  // The flag is looked at anew for each line, so the line after START is the first to use the
  // block's directives, and the UCS-BLOCK entry there is the way back out.
  if (insideUcsBlock) return dispatchDirective(file, &ucsBlockDirectives, "gnome braille UCS block directive", data);
  return dispatchDirective(file, &mainDirectives, "gnome braille main directive", data);
}

}  // namespace

TextTableBuild *readGnomeBrailleTable(const char *name, FILE *stream) {
  // A read that ended inside a block leaves the flag set, and the next table would then start with
  // the wrong directives.
  insideUcsBlock = false;
  TextTableBuild *build = runTextTableCompiler(stream, name, processGnomeBrailleLine);
  // The lines are finished by now, so the message has no file to point at. The table is still
  // returned, with what the open block defined.
  if (build && insideUcsBlock) logDataFileProblem(nullptr, "unterminated UCS block");
  return build;
}
