// What each key does in the editor. Control keys are commands; any other
// key is a typed character, its bytes gathered as UTF-8 first.
#include <cstdio>

#include "core/charset.h"
#include "tabletools/ttb/table_editor.h"

namespace {

constexpr unsigned char control(char letter) { return static_cast<unsigned char>(letter & 0x1F); }
constexpr unsigned char escapeKey = 0x1B;

bool typeCharacter(TextTableEditor &editor, Character character) {
  if (isBraillePatternCharacter(character)) return setEditorDots(editor, static_cast<unsigned char>(character & 0xFF));

  if (!editor.charset) {
    if (character < 0 || character > lastEditorCode(editor)) return false;
    editor.current = character;
    return true;
  }
  const int code = mapUnicodeToChar(character);
  if (code < 0) return false;
  editor.current = code;
  return true;
}

// The bytes of a typed character that a lead byte starts; no code point
// takes more than four, so a longer form is refused.
unsigned typedSequenceLength(unsigned char lead) {
  const unsigned length = utf8SequenceLength(lead);
  return length >= 2 && length <= 4 ? length : 0;
}

// The typed character is known once its last byte has come.
bool typeByte(TextTableEditor &editor, unsigned char byte) {
  if (byte < 0x80) {
    editor.pendingKeyLength = 0;
    return typeCharacter(editor, byte);
  }

  if ((byte & 0xC0) == 0x80) {
    if (!editor.pendingKeyLength) return false;
  } else {
    editor.pendingKeyLength = 0;
    if (!typedSequenceLength(byte)) return false;
  }
  editor.pendingKey[editor.pendingKeyLength++] = static_cast<char>(byte);

  const unsigned length = typedSequenceLength(static_cast<unsigned char>(editor.pendingKey[0]));
  if (editor.pendingKeyLength < length) return true;

  const char *bytes = editor.pendingKey;
  int remaining = static_cast<int>(editor.pendingKeyLength);
  editor.pendingKeyLength = 0;
  const int character = decodeUtf8Character(&bytes, &remaining);
  return character >= 0 && typeCharacter(editor, character);
}

void ringBell() { std::fputc('\a', stdout); }

}  // namespace

int handleEditorKey(TextTableEditor &editor, unsigned char key) {
  bool done = true;

  // A control key in the middle of a typed character cuts that character off.
  if (key < 0x80 && editor.pendingKeyLength) {
    editor.pendingKeyLength = 0;
    ringBell();
  }

  switch (key) {
    case control('A'):
      done = editor.unsaved && saveEditorTable(editor);
      break;
    case control('D'):
      done = moveToPreviousCode(editor);
      break;
    case control('F'):
      done = moveToNextCode(editor);
      break;
    case control('S'):
      done = moveToFirstCode(editor);
      break;
    case control('G'):
      done = moveToLastCode(editor);
      break;
    case control('J'):
      done = moveToPreviousDefined(editor);
      break;
    case control('K'):
      done = moveToNextDefined(editor);
      break;
    case control('H'):
      done = moveToFirstDefined(editor);
      break;
    case control('L'):
      done = moveToLastDefined(editor);
      break;
    case control('R'):
      done = toggleEditorDot(editor, 0x01);
      break;
    case control('E'):
      done = toggleEditorDot(editor, 0x02);
      break;
    case control('W'):
      done = toggleEditorDot(editor, 0x04);
      break;
    case control('U'):
      done = toggleEditorDot(editor, 0x08);
      break;
    case control('I'):
      done = toggleEditorDot(editor, 0x10);
      break;
    case control('O'):
      done = toggleEditorDot(editor, 0x20);
      break;
    case control('Q'):
      done = toggleEditorDot(editor, 0x40);
      break;
    case control('P'):
      done = toggleEditorDot(editor, 0x80);
      break;
    case control('T'):
      done = cycleEditorDefinition(editor);
      break;
    case control('Y'):
      done = switchEditorCase(editor);
      break;
    case control('Z'):
    case escapeKey:
      return 0;
    case control('B'):
    case control('C'):
    case control('M'):
    case control('N'):
    case control('V'):
    case control('X'):
      done = false;
      break;
    default:
      done = typeByte(editor, key);
      break;
  }

  if (!done) ringBell();
  return 1;
}
