#pragma once
// The interactive text-table editor: one character at a time with its dot
// pattern, moved between and changed with control keys, saved through the
// writers.
#include <string>

#include "core/utf8.h"
#include "tables/text/text_table.h"

struct TextTableSettings;

struct TextTableEditor {
  // Where the table is read from and saved to.
  const TextTableSettings *settings;
  TextTableBuild *build;
  bool unsaved;
  // The character set the positions are codes of; null in the "unicode"
  // mode, where a position is the character itself.
  const char *charset;
  Character current;
  // Where the table came from: the save goes there unless an output was named.
  std::string inputPath;
  // The bytes of a typed character that is still arriving.
  char pendingKey[UTF8_SIZE];
  unsigned pendingKeyLength;
};

// 0 after the user left the editor, 4 when the input table could not be
// opened or read.
int runTextTableEditor(const TextTableSettings &settings);

// The character at the current position, or false when the character set
// gives its code none.
bool getEditorCharacter(const TextTableEditor &editor, Character *character);
Character lastEditorCode(const TextTableEditor &editor);

// Each false when the command is refused.
bool moveToPreviousCode(TextTableEditor &editor);
bool moveToNextCode(TextTableEditor &editor);
bool moveToFirstCode(TextTableEditor &editor);
bool moveToLastCode(TextTableEditor &editor);
bool findDefinedCharacter(TextTableEditor &editor, bool backwards);
bool moveToPreviousDefined(TextTableEditor &editor);
bool moveToNextDefined(TextTableEditor &editor);
bool moveToFirstDefined(TextTableEditor &editor);
bool moveToLastDefined(TextTableEditor &editor);
bool switchEditorCase(TextTableEditor &editor);
bool cycleEditorDefinition(TextTableEditor &editor);
bool toggleEditorDot(TextTableEditor &editor, unsigned char dot);
bool setEditorDots(TextTableEditor &editor, unsigned char dots);
bool saveEditorTable(TextTableEditor &editor);

// 0 when the key leaves the editor.
int handleEditorKey(TextTableEditor &editor, unsigned char key);

// The screen, written to standard output; false when it cannot be.
std::wstring formatEditorCharacterLine(const TextTableEditor &editor);
bool drawEditorScreen(const TextTableEditor &editor);
