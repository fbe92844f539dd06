// The table editor, run as the staged tool on a pseudo-terminal (and once
// without a terminal), driven by keys as a user would type them.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/tabletools/ttb/tool_runner.h"

namespace {

constexpr char screenEnd[] = " +---+ \r\n";

unsigned countOf(const std::string &text, const std::string &part) {
  unsigned count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The editor on the slave side of a pseudo-terminal; every key redraws the
// whole screen, which ends with the lower edge of the dot diagram.
class TerminalEditor {
 public:
  // The run is the one the program runner prepares in the tree (its
  // directory and environment); only the terminal is this class's own.
  TerminalEditor(const RunTree &tree, const std::vector<std::string> &arguments) {
    ProgramRun run = tree.prepare(stagedTool("vornix-ttb"), arguments);
    std::vector<std::string> argumentTexts{run.program};
    argumentTexts.insert(argumentTexts.end(), run.arguments.begin(), run.arguments.end());
    std::vector<char *> argv;
    for (std::string &text : argumentTexts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts;
    for (const auto &[name, value] : run.environment) environmentTexts.push_back(name + "=" + value);
    std::vector<char *> envp;
    for (std::string &text : environmentTexts) envp.push_back(text.data());
    envp.push_back(nullptr);

    child_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
      if (chdir(run.workingDirectory.c_str()) == -1) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }

  ~TerminalEditor() {
    if (child_ > 0 && !exited_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool started() const { return child_ > 0; }

  // Everything written for the next count screens.
  std::string screens(unsigned count = 1) {
    const unsigned wanted = countOf(output_, screenEnd) + 2 * count;
    readUntil([&] { return countOf(output_, screenEnd) >= wanted; });
    const std::string text = output_.substr(taken_);
    taken_ = output_.size();
    return text;
  }

  // Types the keys and gives what the editor showed for them, one screen a byte.
  std::string type(const std::string &keys) {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return "";
    return screens(static_cast<unsigned>(keys.size()));
  }

  // The last screen of a text holding several.
  static std::string lastScreen(const std::string &text) {
    const size_t start = text.rfind("\r\n\v");
    return start == std::string::npos ? text : text.substr(start);
  }

  struct termios settings() const {
    struct termios settings = {};
    tcgetattr(master_, &settings);
    return settings;
  }

  // Leaves with the key and gives the exit status.
  int leave(const std::string &key) {
    if (write(master_, key.data(), key.size()) != static_cast<ssize_t>(key.size())) return -1;
    return wait();
  }

  int signal(int number) {
    kill(child_, number);
    return wait();
  }

 private:
  template <typename Done>
  void readUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      struct pollfd descriptor = {master_, POLLIN, 0};
      if (poll(&descriptor, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t count = read(master_, buffer, sizeof(buffer));
      if (count <= 0) break;
      output_.append(buffer, static_cast<size_t>(count));
    }
  }

  int wait() {
    readUntil([] { return false; });
    int status = -1;
    waitpid(child_, &status, 0);
    exited_ = true;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t child_ = -1;
  int master_ = -1;
  bool exited_ = false;
  std::string output_;
  size_t taken_ = 0;
};

std::string control(char letter) { return std::string(1, static_cast<char>(letter & 0x1F)); }

bool rang(const std::string &text) { return text.find('\a') != std::string::npos; }

TEST(TableEditor, CodesWrapWithinTheCharacterSet) {
  const RunTree scratch;
  scratch.write("Text/t.ttb", "char a 1\n");
  TerminalEditor editor(scratch, {"-c", "cp437", "-T", ".", "-e", "t.ttb"});
  ASSERT_TRUE(editor.started());

  const std::string first = editor.screens();
  EXPECT_NE(first.find("\r\n\v^D/^F: prev/next cp437 char           ^J/^K: prev/next defined char\r\n"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("^R: lower dot 1    ^U: raise dot 4    ^T: clear all dots\r\n"), std::string::npos);
  EXPECT_NE(first.find("^E: raise dot 2    ^I: raise dot 5    ^Y: switch to uppercase equivalent\r\n"),
            std::string::npos);
  EXPECT_NE(first.find("^Z: exit table editor\r\n\r\n61: cp437\r\n0061  a ⠁ [1       ]\r\n"), std::string::npos)
      << first;
  EXPECT_NE(first.find(" +---+ \r\n1|#  |4\r\n2|   |5\r\n3|   |6\r\n7|   |8\r\n +---+ \r\n"), std::string::npos);

  EXPECT_NE(editor.type(control('S')).find("00: cp437\r\n0000 ^@"), std::string::npos);
  // The line shows the code, its display form converted through the set:
  // code 0xFF of code page 437 is U+00A0.
  EXPECT_NE(editor.type(control('D')).find("FF: cp437\r\n00FF  \u00A0"), std::string::npos);
  EXPECT_NE(editor.type(control('F')).find("00: cp437\r\n"), std::string::npos);
  // Code 0x80 (U+00C7) is in the range shown as '~' and the code plus 0x40,
  // and code 0xC0 of code page 437 is U+2514.
  EXPECT_NE(editor.type("\xC3\x87").find("80: cp437\r\n0080 ~\u2514"), std::string::npos);
  // ç is code 0x87; code 0xC7 is U+255F.
  EXPECT_NE(editor.type(control('Y')).find("87: cp437\r\n0087 ~\u255F"), std::string::npos);

  const struct termios raw = editor.settings();
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL));
  EXPECT_TRUE(raw.c_oflag & OPOST);

  EXPECT_EQ(editor.leave(control('Z')), 0);
  const struct termios restored = editor.settings();
  EXPECT_TRUE(restored.c_lflag & ICANON);
  EXPECT_TRUE(restored.c_iflag & ICRNL);
}

TEST(TableEditor, EmptyTableStartsAtZeroAndRefusesDefinedMoves) {
  const RunTree scratch;
  scratch.write("Text/empty.ttb", "# nothing\n");
  TerminalEditor editor(scratch, {"-c", "cp437", "-T", ".", "-e", "empty.ttb"});
  ASSERT_TRUE(editor.started());
  EXPECT_NE(editor.screens().find("00: cp437\r\n"), std::string::npos);
  for (const char key : {'J', 'K', 'H', 'L'}) {
    const std::string screen = editor.type(control(key));
    EXPECT_TRUE(rang(screen)) << key;
  }
  EXPECT_FALSE(rang(editor.type(control('F'))));
  // Refused outright: ^B, ^C, ^M, ^N, ^V and ^X.
  for (const char key : {'B', 'C', 'M', 'N', 'V', 'X'}) EXPECT_TRUE(rang(editor.type(control(key)))) << key;
  EXPECT_EQ(editor.leave("\x1B"), 0);
}

TEST(TableEditor, DefinitionsDotsAndSaving) {
  const RunTree scratch;
  scratch.write("Text/t.ttb", "char a 1\nchar c 14\n");
  TerminalEditor editor(scratch, {"-T", ".", "-e", "t.ttb", "out.jbt"});
  ASSERT_TRUE(editor.started());
  EXPECT_NE(editor.screens().find("0061  a ⠁ [1       ]"), std::string::npos);

  // Nothing to save yet.
  EXPECT_TRUE(rang(editor.type(control('A'))));

  std::string screen = editor.type("z");
  EXPECT_NE(screen.find("^T: define character (empty cell)\r\n"), std::string::npos);
  EXPECT_NE(screen.find("007A  z             \r\n"), std::string::npos) << screen;
  screen = editor.type(control('T'));
  EXPECT_NE(screen.find("^T: undefine character\r\n"), std::string::npos);
  EXPECT_NE(screen.find("007A  z ⠀ [        ]"), std::string::npos);
  EXPECT_NE(screen.find("^Z: exit table editor (unsaved changes)\r\n"), std::string::npos);
  screen = editor.type(control('T'));
  EXPECT_NE(screen.find("^T: define character (empty cell)\r\n"), std::string::npos);

  // A dot of an undefined character defines it with that dot alone.
  screen = editor.type(control('P'));
  EXPECT_NE(screen.find("007A  z ⢀ [       8]"), std::string::npos);
  // A typed braille pattern sets the dots.
  screen = TerminalEditor::lastScreen(editor.type("⠇"));
  EXPECT_NE(screen.find("007A  z ⠇ [123     ]"), std::string::npos);
  EXPECT_NE(screen.find("^A: save table\r\n"), std::string::npos);

  screen = editor.type(control('A'));
  EXPECT_FALSE(rang(screen));
  EXPECT_NE(screen.find("^Z: exit table editor\r\n"), std::string::npos);
  EXPECT_EQ(screen.find("(unsaved changes)"), std::string::npos);
  EXPECT_EQ(readWholeFile(scratch.file("out.jbt")), "; generated by vornix-ttb\nU+0061=1\nU+0063=14\nU+007A=123\n");

  // The defined characters round from the last to the first.
  EXPECT_NE(editor.type(control('K')).find("0061  a"), std::string::npos);
  EXPECT_NE(editor.type(control('J')).find("007A  z"), std::string::npos);
  EXPECT_NE(editor.type(control('H')).find("0061  a"), std::string::npos);
  EXPECT_NE(editor.type(control('L')).find("007A  z"), std::string::npos);
  EXPECT_EQ(editor.leave(control('Z')), 0);
}

TEST(TableEditor, SaveGoesToTheInputTableWithoutAnOutput) {
  const RunTree scratch;
  const std::string input = scratch.write("Text/t.ttb", "char a 1\n");
  TerminalEditor editor(scratch, {"-T", ".", "-e", "t.ttb"});
  ASSERT_TRUE(editor.started());
  editor.screens();
  editor.type(control('E'));
  EXPECT_FALSE(rang(editor.type(control('A'))));
  EXPECT_EQ(editor.leave(control('Z')), 0);
  EXPECT_EQ(readWholeFile(input), "# generated by vornix-ttb\nchar\t\\x61\t(12      )\t# ⠃ a\n");
}

TEST(TableEditor, FailedSaveRingsAndKeepsTheChanges) {
  const RunTree scratch;
  scratch.write("Text/t.ttb", "char a 1\n");
  TerminalEditor editor(scratch, {"-T", ".", "-e", "t.ttb", "missing/out.ttb"});
  ASSERT_TRUE(editor.started());
  editor.screens();
  editor.type(control('W'));
  const std::string screen = editor.type(control('A'));
  EXPECT_TRUE(rang(screen));
  EXPECT_NE(screen.find("table open error: missing/out.ttb"), std::string::npos);
  EXPECT_NE(screen.find("(unsaved changes)"), std::string::npos);
  EXPECT_EQ(editor.leave(control('Z')), 0);
}

TEST(TableEditor, SignalRestoresTheTerminal) {
  const RunTree scratch;
  scratch.write("Text/t.ttb", "char a 1\n");
  TerminalEditor editor(scratch, {"-T", ".", "-e", "t.ttb"});
  ASSERT_TRUE(editor.started());
  editor.screens();
  EXPECT_FALSE(editor.settings().c_lflag & ICANON);
  EXPECT_EQ(editor.signal(SIGTERM), 128 + SIGTERM);
  EXPECT_TRUE(editor.settings().c_lflag & ICANON);
}

TEST(TableEditor, RunsWithoutATerminal) {
  const RunTree scratch;
  scratch.write("Text/t.ttb", "char a 1\n");
  const std::string keys = scratch.write("keys", "b" + control('T') + control('A') + control('Z'));
  const ProgramResult run =
      runProgram(scratch.prepare(stagedTool("vornix-ttb"), {"-T", ".", "-e", "t.ttb", "out.ttb"}, {}, keys), 60);
  ASSERT_TRUE(run.exited) << run.failure;
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(readWholeFile(scratch.file("out.ttb")),
            "# generated by vornix-ttb\nchar\t\\x61\t(1       )\t# ⠁ a\nchar\t\\x62\t(        )\t# ⠀ b\n");
  // Four screens, one before each key, and the closing line breaks.
  const std::string &screens = run.standardOutput;
  EXPECT_EQ(countOf(screens, " +---+ \n"), 8u);
  EXPECT_EQ(screens.substr(screens.size() - 3), "\r\n\v");
}

TEST(TableEditor, UnreadableTableFails) {
  const RunTree scratch;
  ProgramResult run = runTtb({"-T", scratch.work(), "-e", "missing.ttb"});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.standardError,
            "vornix-ttb: table open error: " + scratch.work() + "/Text/missing.ttb: No such file or directory\n");
  scratch.write("Text/t.jbt", "U+0061=1\n");
  run = runTtb({"-T", scratch.work(), "-e", "t.jbt"});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.standardError, "vornix-ttb: reading not supported: jbt\n");
}

}  // namespace
