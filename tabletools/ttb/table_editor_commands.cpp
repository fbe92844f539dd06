// The editor's commands: moving between codes and defined characters,
// changing the current character's dots and definition, saving.
#include <cwctype>

#include "core/charset.h"
#include "tabletools/ttb/character_enumeration.h"
#include "tabletools/ttb/table_editor.h"
#include "tabletools/ttb/table_files.h"

namespace {

// Carries out the editor's commands on the TextTableEditor they share. The position in current is
// a code from 0 to 0xFF when a character set is in use, and otherwise the character itself, so
// getEditorCharacter must translate it before a cell is read or changed. Moves set current alone;
// changes of dots or definition go to the build and set unsaved, which a successful save clears. A
// refused command returns false.
constexpr Character lastUnicodeCharacter = 0x10FFFF;
constexpr Character lastLocalCode = 0xFF;

bool isDefined(TextTableEditor &editor, Character character) {
  return textTableBuildCell(editor.build, character) != nullptr;
}

bool isDefinedAt(TextTableEditor &editor, Character code) {
  const int unicode = mapCharToUnicode(code);
  return unicode >= 0 && isDefined(editor, unicode);
}

bool defineCurrent(TextTableEditor &editor, unsigned char dots) {
  Character character;
  // Fails at a code that has no Unicode character, so such a position can be visited but not given
  // dots.
  if (!getEditorCharacter(editor, &character)) return false;
  if (!defineTextTableCharacter(editor.build, character, dots)) return false;
  editor.unsaved = true;
  return true;
}

unsigned char currentDots(TextTableEditor &editor, Character character) {
  const unsigned char *cell = textTableBuildCell(editor.build, character);
  // An undefined character and a defined one without dots both read as 0 here; where the
  // difference matters, the cell pointer itself has to be tested.
  return cell ? *cell : 0;
}

}  // namespace

Character lastEditorCode(const TextTableEditor &editor) {
  return editor.charset ? lastLocalCode : lastUnicodeCharacter;
}

bool getEditorCharacter(const TextTableEditor &editor, Character *character) {
  if (!editor.charset) {
    *character = editor.current;
    return true;
  }
  const int unicode = mapCharToUnicode(editor.current);
  if (unicode < 0) return false;
  *character = unicode;
  return true;
}

bool moveToPreviousCode(TextTableEditor &editor) {
  // Wraps from 0 to the last code, 0xFF or 0x10FFFF; moveToNextCode wraps the other way.
  editor.current = editor.current > 0 ? editor.current - 1 : lastEditorCode(editor);
  return true;
}

bool moveToNextCode(TextTableEditor &editor) {
  editor.current = editor.current < lastEditorCode(editor) ? editor.current + 1 : 0;
  return true;
}

bool moveToFirstCode(TextTableEditor &editor) {
  editor.current = 0;
  return true;
}

bool moveToLastCode(TextTableEditor &editor) {
  editor.current = lastEditorCode(editor);
  return true;
}

bool findDefinedCharacter(TextTableEditor &editor, bool backwards) {
  const Character last = lastEditorCode(editor);

  if (editor.charset) {
    // The step comes before the test, so the current code is tried only after all the others:
    // forwards from 5, the 251st step wraps to 0 and the 256th is back at 5. It is found again
    // when it is the only one defined.
    Character code = editor.current;
    // Round the whole set and back to where the search began.
    for (unsigned step = 0; step < 257; ++step) {
      if (backwards) {
        code = code > 0 ? code - 1 : last;
      } else {
        code = code < last ? code + 1 : 0;
      }
      if (isDefinedAt(editor, code)) {
        editor.current = code;
        return true;
      }
    }
    return false;
  }

  // Past the current character to the end, then round from the other end
  // back to the current character itself.
  const Character current = editor.current;
  Character found;
  bool have;
  if (backwards) {
    // The second search starts at the very end and so takes in the current character again.
    // Passing last as the limit does not bound a backward search; it only has to be no lower than
    // the start.
    have = (current > 0 && findDefinedTextTableCharacter(editor.build, current - 1, last, false, &found)) ||
           findDefinedTextTableCharacter(editor.build, last, last, false, &found);
  } else {
    have = (current < last && findDefinedTextTableCharacter(editor.build, current + 1, last, true, &found)) ||
           findDefinedTextTableCharacter(editor.build, 0, last, true, &found);
  }
  // found is set only when a search succeeded; otherwise the position stays where it was.
  if (!have) return false;
  editor.current = found;
  return true;
}

bool moveToPreviousDefined(TextTableEditor &editor) { return findDefinedCharacter(editor, true); }

bool moveToNextDefined(TextTableEditor &editor) { return findDefinedCharacter(editor, false); }

bool moveToFirstDefined(TextTableEditor &editor) {
  // Searching forwards from the last code starts the search at 0.
  editor.current = lastEditorCode(editor);
  if (findDefinedCharacter(editor, false)) return true;
  // With nothing defined the position still has to be a valid code, so it rests at the first one.
  editor.current = 0;
  return false;
}

bool moveToLastDefined(TextTableEditor &editor) {
  // Searching backwards from 0 wraps to the last code first, which makes the nearest match the
  // last defined one.
  editor.current = 0;
  if (findDefinedCharacter(editor, true)) return true;
  editor.current = lastEditorCode(editor);
  return false;
}

bool switchEditorCase(TextTableEditor &editor) {
  Character character;
  if (!getEditorCharacter(editor, &character)) return false;

  // What counts as a letter, and what its other case is, depends on the locale in force.
  const auto wide = static_cast<wint_t>(character);
  if (!iswalpha(wide)) return false;
  Character other;
  if (iswupper(wide)) {
    other = static_cast<Character>(towlower(wide));
  } else if (iswlower(wide)) {
    other = static_cast<Character>(towupper(wide));
  } else {
    return false;
  }
  // Some letters have no single-character counterpart and come back unchanged, as ß does from
  // towupper.
  if (other == character) return false;

  if (!editor.charset) {
    editor.current = other;
    return true;
  }
  const int code = mapUnicodeToChar(other);
  // The other case may be missing from the character set; the position then stays put.
  if (code < 0) return false;
  editor.current = code;
  return true;
}

bool cycleEditorDefinition(TextTableEditor &editor) {
  Character character;
  if (!getEditorCharacter(editor, &character)) return false;

  const unsigned char *cell = textTableBuildCell(editor.build, character);
  // An empty cell becomes undefined; an undefined character or one with dots becomes an empty
  // cell. Repeating the command on a character with dots therefore clears it, then undefines it,
  // then defines it empty again.
  if (cell && !*cell) {
    undefineTextTableCharacter(editor.build, character);
    editor.unsaved = true;
    return true;
  }
  return defineCurrent(editor, 0);
}

bool toggleEditorDot(TextTableEditor &editor, unsigned char dot) {
  Character character;
  if (!getEditorCharacter(editor, &character)) return false;
  // dot is a bit mask, not a dot number: 0x05 with 0x04 gives 0x01. An undefined character becomes
  // defined with that one dot, and taking away the last dot leaves an empty cell, not an undefined
  // one.
  return defineCurrent(editor, currentDots(editor, character) ^ dot);
}

bool setEditorDots(TextTableEditor &editor, unsigned char dots) { return defineCurrent(editor, dots); }

bool saveEditorTable(TextTableEditor &editor) {
  const TextTableSettings &settings = *editor.settings;
  const char *name = settings.outputName ? settings.outputName : editor.inputPath.c_str();
  // Name and format fall back separately, so an output name given without a format is written in
  // the input's format.
  const TextTableFormat *format = settings.outputFormat ? settings.outputFormat : settings.inputFormat;
  // A failed write leaves unsaved as it was, so the changes still count as pending.
  if (!writeTextTableFile(name, format, editor.build)) return false;
  editor.unsaved = false;
  return true;
}
