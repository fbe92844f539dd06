#pragma once
// The terminal in raw mode for as long as the editor runs: every key comes
// as it is typed, control keys included, and the settings are put back on
// every way out, a fatal signal too.
#include <termios.h>

class EditorTerminal {
 public:
  // Standard input's settings are changed only when they can be read (when
  // it is a terminal).
  EditorTerminal();
  ~EditorTerminal();
  EditorTerminal(const EditorTerminal &) = delete;
  EditorTerminal &operator=(const EditorTerminal &) = delete;

  bool isRaw() const { return raw_; }

 private:
  bool raw_ = false;
};

// Raw mode: no line editing, echo, signals or input translation (so ^M,
// ^S and ^Q arrive), 8-bit characters, no special characters, one byte per
// read; output processing as it was.
void makeEditorRawMode(struct termios *settings);
