// The editor's run: the table read, the terminal in raw mode, one key at a
// time until the user leaves.
#include "tabletools/ttb/table_editor.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/program.h"
#include "tabletools/ttb/table_editor_terminal.h"
#include "tabletools/ttb/table_files.h"

namespace {

// The next key, or false at the end of the input.
bool readEditorKey(unsigned char *key) {
  for (;;) {
    struct pollfd descriptor = {STDIN_FILENO, POLLIN, 0};
    if (poll(&descriptor, 1, -1) == -1) {
      if (errno == EINTR) continue;
      return false;
    }

    const ssize_t count = read(STDIN_FILENO, key, 1);
    if (count == 1) return true;
    if (count == -1 && (errno == EINTR || errno == EAGAIN)) continue;
    return false;
  }
}

}  // namespace

int runTextTableEditor(const TextTableSettings &settings) {
  OwnedTextTableBuild build;
  TextTableEditor editor = {};
  editor.settings = &settings;
  {
    InputTextTable input;
    if (!openInputTextTable(input, settings, false)) return PROGRAM_STATUS_FAILURE;
    build.reset(readTextTableFile(input.name.c_str(), input.stream, settings.inputFormat));
    if (!build) return PROGRAM_STATUS_FAILURE;
    editor.inputPath = input.name;
  }

  std::setvbuf(stdin, nullptr, _IONBF, 0);
  EditorTerminal terminal;

  editor.build = build.get();
  editor.charset = haveTextTableCharset() ? textTableCharset : nullptr;
  moveToFirstDefined(editor);

  while (drawEditorScreen(editor)) {
    unsigned char key;
    if (!readEditorKey(&key) || !handleEditorKey(editor, key)) break;
  }

  std::fputs("\r\n\v", stdout);
  std::fflush(stdout);
  return PROGRAM_STATUS_SUCCESS;
}
