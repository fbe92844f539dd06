// A test program that applies scripted key events to a keyboard key table,
// so that end-to-end cases can run key-event processing and the command
// queue on real table files; no tool opens a display.
//   key_events_probe TABLE SCRIPT
// The table is compiled against the keyboard key names; the environments
// start with one handler (context 2), which prints every command it gets;
// key events are logged to standard error. Script lines:
//   press NAME, release NAME   apply one event in currentKeyContext() and
//                              print the line, ": " and the result
//   wait MS                    run the wait loop (commands run only here)
//   set NAME VALUE             a preferences line
//   context N                  the handler's key context becomes N
//   release-all                releasePressedKeys (echoed)
//   # ...                      a comment
// Exit 2 for bad arguments, 4 for a table that does not compile or a bad
// script line (reported with its number).
#include <strings.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/loop/wait.h"
#include "core/owned.h"
#include "core/program.h"
#include "tables/commands/command_queue.h"
#include "tables/commands/command_table.h"
#include "tables/commands/host_services.h"
#include "tables/key/key_events.h"
#include "tables/preferences/preferences.h"

// What the host tells the command queue; as vornix-ktb, nothing is shown.
int currentScreenContext() { return KEY_CONTEXT_DEFAULT; }
int showMessage(const char *label, const char *text, int options) { return 1; }

namespace {

const unsigned char logKeyEvents = 1;

const char *resultName(KeyEventResult result) {
  switch (result) {
    case KEY_EVENT_UNBOUND:
      return "KEY_EVENT_UNBOUND";
    case KEY_EVENT_PARTIAL:
      return "KEY_EVENT_PARTIAL";
    case KEY_EVENT_COMMAND:
      return "KEY_EVENT_COMMAND";
    case KEY_EVENT_HOT_KEY:
      return "KEY_EVENT_HOT_KEY";
  }
  return "?";
}

int printCommand(int command, void *) {
  char text[0x100];
  formatCommandCode(text, sizeof(text), command);
  std::printf("command: %s\n", text);
  return 1;
}

bool pushProbeHandler(int context) { return pushCommandHandler("probe", context, printCommand, nullptr, nullptr); }

// A decimal number from min to max, and nothing else.
bool parseNumber(const std::string &text, long min, long max, long *value) {
  if (text.empty()) return false;
  errno = 0;
  char *end;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (errno || *end || number < min || number > max) return false;
  *value = number;
  return true;
}

// A key name of the table, without regard to case, optionally with "."
// and the number (from 1) of one key of an any-key group.
bool findKey(const KeyTable *table, const std::string &text, KeyValue *key) {
  const size_t dot = text.find('.');
  const std::string name = text.substr(0, dot);

  for (unsigned index = 0; index < table->keyNameCount; ++index) {
    const KeyNameEntry *entry = table->keyNames[index];
    if (strcasecmp(entry->name, name.c_str()) != 0) continue;

    if (dot == std::string::npos) {
      *key = {entry->group, entry->number};
      return true;
    }

    long number;
    if (entry->number != KEY_NUMBER_ANY || !parseNumber(text.substr(dot + 1), 1, 255, &number)) return false;
    *key = {entry->group, static_cast<uint8_t>(number - 1)};
    return true;
  }
  return false;
}

class ScriptRunner {
 public:
  ScriptRunner(KeyTable *table, const char *path) : table_(table), path_(path) {}

  // False, with the problem reported, at the first bad line.
  bool run(FILE *script) {
    // getline's buffer, freed once the loop is over (it has no other exit).
    char *buffer = nullptr;
    size_t size = 0;
    bool good = true;

    for (unsigned number = 1; good; ++number) {
      const ssize_t length = getline(&buffer, &size, script);
      if (length < 0) break;

      std::string line(buffer, static_cast<size_t>(length));
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();

      std::string problem;
      if (!runLine(line, &problem)) {
        std::fprintf(stderr, "%s: %s[%u]: %s\n", programName, path_, number, problem.c_str());
        good = false;
      }
    }

    std::free(buffer);
    return good;
  }

 private:
  bool runLine(const std::string &line, std::string *problem) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') return true;

    const size_t wordEnd = line.find_first_of(" \t", start);
    const std::string word = line.substr(start, wordEnd - start);
    std::string operand;
    if (wordEnd != std::string::npos) {
      const size_t operandStart = line.find_first_not_of(" \t", wordEnd);
      if (operandStart != std::string::npos) {
        const size_t operandEnd = line.find_last_not_of(" \t");
        operand = line.substr(operandStart, operandEnd + 1 - operandStart);
      }
    }

    if (word == "press" || word == "release") {
      KeyValue key;
      if (!findKey(table_, operand, &key)) return fail(problem, "unknown key name: " + operand);
      const KeyEventResult result = applyKeyEvent(table_, static_cast<unsigned char>(currentKeyContext()), key.group,
                                                  key.number, word == "press");
      std::printf("%s: %s\n", line.c_str() + start, resultName(result));
      return true;
    }

    if (word == "wait") {
      long milliseconds;
      if (!parseNumber(operand, 0, INT_MAX, &milliseconds)) return fail(problem, "invalid wait: " + operand);
      std::fflush(stdout);
      waitMilliseconds(static_cast<int>(milliseconds));
      return true;
    }

    if (word == "set") {
      if (operand.empty()) return fail(problem, "missing preference");
      std::string text = operand;
      processPreferenceLine(text.data(), nullptr);
      return true;
    }

    if (word == "context") {
      long context;
      if (!parseNumber(operand, 0, UCHAR_MAX, &context)) return fail(problem, "invalid context: " + operand);
      popCommandHandler();
      if (!pushProbeHandler(static_cast<int>(context))) return fail(problem, "no handler");
      return true;
    }

    if (word == "release-all" && operand.empty()) {
      std::printf("release-all\n");
      releasePressedKeys(table_);
      return true;
    }

    return fail(problem, "unknown script line: " + line.substr(start));
  }

  static bool fail(std::string *problem, const std::string &text) {
    *problem = text;
    return false;
  }

  KeyTable *table_;
  const char *path_;
};

}  // namespace

int main(int argc, char **argv) {
  startProgram(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TABLE SCRIPT\n", programName);
    return PROGRAM_STATUS_USAGE_ERROR;
  }

  OwnedStream script(std::fopen(argv[2], "r"));
  if (!script) {
    std::fprintf(stderr, "%s: cannot open script: %s: %s\n", programName, argv[2], std::strerror(errno));
    return PROGRAM_STATUS_USAGE_ERROR;
  }

  loadDefaultPreferences();
  OwnedKeyTable table(buildKeyTable(argv[1], keyboardKeyNameTables()));
  if (!table) return PROGRAM_STATUS_FAILURE;

  setKeyTableLogKeyEventsFlag(table.get(), &logKeyEvents);
  setKeyTableKeyboardEnabledFlag(table.get(), &prefs.brailleKeyboardEnabled);

  startCommandEnvironments();
  if (!pushProbeHandler(KEY_CONTEXT_DEFAULT)) return PROGRAM_STATUS_FAILURE;

  const bool good = ScriptRunner(table.get(), argv[2]).run(script.get());
  std::fflush(stdout);

  table.reset();
  popCommandEnvironments();
  return good ? PROGRAM_STATUS_SUCCESS : PROGRAM_STATUS_FAILURE;
}
