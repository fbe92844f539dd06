/*
 * Tests option handling from whole command lines down to single helpers. Each row of a case table
 * goes through OptionEngine::run, which hands the arguments to handleProgramOptions, captures both
 * output streams and copies the resulting settings into an Outcome for comparison. The settings
 * are variables shared by the whole process, and the environment is too, so the fixture clears its
 * variables before and after a test and runs the exit actions at the end. The remaining tests call
 * applyOptionValue, printUsage and forEachInputFile directly, without that fixture, and tidy up
 * for themselves.
 */
#include "core/options/options.h"
#include "core/stream.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/options/option_processing.h"
#include "tests/support/captured_stream.h"
#include "tests/support/scratch.h"

using testing::HasSubstr;

namespace {

// The rows of testTable point here, so the engine writes these directly. The strings are heap
// memory that belongs to the engine: clear them through clearOptionSettings or resetOptions rather
// than by assignment, which would leak them.
int flagSetting;
int counterSetting;
char *tablesSetting;
char *addedSetting;
char *outputSetting;

// Turns a relative default into one below /anchor, as the install-path
// adjuster does with the program directory.
int anchorBelowTestRoot(char **value) {
  // The new text is built before the old one is freed, because it is read from it. The value must
  // come from malloc, and the result is 0 if the copy fails. The default tables becomes
  // /anchor/tables, while a value such as /x given with -T is not passed through here.
  std::string anchored = std::string("/anchor/") + *value;
  free(*value);
  *value = strdup(anchored.c_str());
  return *value != nullptr;
}

// The number after the letter is the position among the boot parameters: 1 gives -T the first, 2
// gives -A the second, and 0 takes none. OPTION_ACCUMULATE makes a flag count and a string join
// its values with commas. Rows with an argument name expect a value; the others are flags. Other
// tests reach rows by index, 0 for flag and 3 for tables-added, so new rows belong at the end.
const OptionRow testTable[] = {
    {"flag", nullptr, "A plain flag.", nullptr, nullptr, 'f', 0, OPTION_ENVIRONMENT, &flagSetting, {}},
    {"flag-counter",
     nullptr,
     "A counter.",
     nullptr,
     nullptr,
     'F',
     0,
     OPTION_ACCUMULATE | OPTION_ENVIRONMENT | OPTION_CONFIGURABLE,
     &counterSetting,
     {}},
    {"tables-directory",
     "directory",
     "Where the tables are.",
     "tables",
     anchorBelowTestRoot,
     'T',
     1,
     OPTION_ENVIRONMENT | OPTION_FULL_HELP_ONLY,
     &tablesSetting,
     {}},
    {"tables-added",
     "name",
     "More tables.",
     nullptr,
     nullptr,
     'A',
     2,
     OPTION_ACCUMULATE | OPTION_ENVIRONMENT,
     &addedSetting,
     {}},
    {"output", "file", "Where to write.", nullptr, nullptr, 'o', 0, 0, &outputSetting, {}},
    {"help", nullptr, "Common options.", nullptr, nullptr, 'h', 0, 0, nullptr, {}},
    {"full-help", nullptr, "All options.", nullptr, nullptr, 'H', 0, 0, nullptr, {}},
};

const int sourceOn = 1;
// The name optiontest serves twice: as it stands, it is the variable that holds the boot
// parameters, and in capitals it is the prefix of the variables for single options.
const ProgramDescriptor testDescriptor = {
    testTable, sizeof(testTable) / sizeof(testTable[0]), &sourceOn, &sourceOn, nullptr, "optiontest", "file ...",
};

// Variables that could change a result if the caller's environment had them set. A case that sets
// a new variable needs it listed here, or it would stay set for the tests that follow.
const char *const testVariables[] = {
    "optiontest",
    "OPTIONTEST_FLAG",
    "OPTIONTEST_FLAG_COUNTER",
    "OPTIONTEST_TABLES_DIRECTORY",
    "OPTIONTEST_TABLES_ADDED",
    "OPTIONTEST_OUTPUT",
};

// A copy of the settings after one run, safe to compare once the engine has changed or freed its
// own strings. The optional strings keep an unset setting (null) apart from an empty one.
struct Outcome {
  ProgramStatus status;
  int flag;
  int counter;
  std::optional<std::string> tables;
  std::optional<std::string> added;
  std::optional<std::string> output;
  std::vector<std::string> operands;
};

// Null becomes nullopt and an empty string stays an empty string, a difference the expected
// results rely on: -A left open is null, -o left open is empty.
std::optional<std::string> settingText(const char *setting) {
  if (!setting) return std::nullopt;
  return std::string(setting);
}

class OptionEngine : public testing::Test {
 protected:
  void SetUp() override {
    for (const char *name : testVariables) unsetenv(name);
  }
  void TearDown() override {
    for (const char *name : testVariables) unsetenv(name);
    // A program start leaves exit actions and the log prefix behind; run them
    // so the next case starts clean in the same process.
    runExitActions();
  }

  Outcome run(std::vector<std::string> arguments) {
    // The program name goes in before any pointers are taken, since inserting may move the strings
    // and leave earlier pointers dangling.
    arguments.insert(arguments.begin(), "options-test");
    std::vector<char *> pointers;
    for (std::string &argument : arguments) pointers.push_back(argument.data());
    // An argument vector ends with a null pointer that argc does not count.
    pointers.push_back(nullptr);

    int argc = static_cast<int>(arguments.size());
    char **argv = pointers.data();
    Outcome outcome;
    {
      // The captures live in this block so that both streams are back to normal before the
      // caller's assertions print anything. Their text is taken while they are still active and
      // replaces that of an earlier run.
      CapturedStderr errors;
      CapturedStdout output;
      outcome.status = handleProgramOptions(&testDescriptor, &argc, &argv);
      printed = output.take();
      logged = errors.take();
    }

    outcome.flag = flagSetting;
    outcome.counter = counterSetting;
    outcome.tables = settingText(tablesSetting);
    outcome.added = settingText(addedSetting);
    outcome.output = settingText(outputSetting);
    // The engine has moved argv past the program name and the options, so index 0 is the first
    // operand. The pointers lead into the local arguments, hence the copies.
    for (int index = 0; index < argc; index += 1) outcome.operands.push_back(argv[index]);
    return outcome;
  }

  std::string printed;
  std::string logged;
};

// The first three fields after the name of the case are easily confused: arguments and environment
// go in, and everything from status on is expected to come out. Rows are filled by position, so a
// new field must be added to every row or placed last. The name becomes part of the test's name
// and must be unique, using letters and digits.
struct CommandLineCase {
  const char *name;
  std::vector<std::string> arguments;
  std::vector<std::pair<const char *, const char *>> environment;
  ProgramStatus status;
  int flag;
  int counter;
  std::optional<std::string> tables;
  std::optional<std::string> added;
  std::optional<std::string> output;
  std::vector<std::string> operands;
  const char *message;  // a problem that must be logged, or null for none
};

// The default of the tables row after anchorBelowTestRoot. It has to be defined above
// commandLineCases, because objects at this level are built in the order they appear and the rows
// copy it.
const std::string defaultTables = "/anchor/tables";
constexpr ProgramStatus ok = PROGRAM_STATUS_SUCCESS;
constexpr ProgramStatus usage = PROGRAM_STATUS_USAGE_ERROR;
constexpr ProgramStatus help = PROGRAM_STATUS_HELP_SHOWN;
const std::nullopt_t none = std::nullopt;

// Some rows traced. In PlusResetsFlag, -fF sets both to 1, +fF returns both to 0, the lone +
// changes nothing and -F counts to 1. In SlashOffResets, the flag goes on and off again while
// /F:on and /F count to 2. In boot parameters a comma separates the entries and a plus stands for
// a comma inside one, so /boot+x,/one+two gives /boot,x and /one,two. In
// BootParameterEmptyOrMissing, the empty first entry leaves -T to its default while /a still
// reaches -A.
const CommandLineCase commandLineCases[] = {
    // What the command line leaves open: flags off, a plain string empty (not
    // null), an accumulating one null, defaults adjusted.
    {"NothingGiven", {}, {}, ok, 0, 0, defaultTables, none, "", {}, nullptr},
    {"PlainReplacedAccumulatingJoined",
     {"-T", "/x", "-T", "/y", "-A", "/x", "-A/y"},
     {},
     ok,
     0,
     0,
     "/y",
     "/x,/y",
     "",
     {},
     nullptr},
    {"CounterCounts", {"-FFF"}, {}, ok, 0, 3, defaultTables, none, "", {}, nullptr},
    {"LettersTogetherWithValue", {"-fFo", "out", "in"}, {}, ok, 1, 1, defaultTables, none, "out", {"in"}, nullptr},
    {"PlusResetsFlag", {"-fF", "+fF", "+", "-F"}, {}, ok, 0, 1, defaultTables, none, "", {}, nullptr},
    {"PlusWithValueRowIsUnknown", {"+T"}, {}, usage, 0, 0, defaultTables, none, "", {}, "unknown option: +T"},
    {"UnknownLetter", {"-z", "x"}, {}, usage, 0, 0, defaultTables, none, "", {"x"}, "unknown option: -z"},
    {"MissingOperand", {"-f", "-T"}, {}, usage, 1, 0, defaultTables, none, "", {}, "missing operand: -T"},
    {"EmptyValueTakesDefault", {"-T", "/x", "-T", "", "-o", ""}, {}, ok, 0, 0, defaultTables, none, "", {}, nullptr},
    {"OptionsEndAtFirstOperand", {"x", "-f"}, {}, ok, 0, 0, defaultTables, none, "", {"x", "-f"}, nullptr},
    {"DashIsOperandDoubleDashConsumed",
     {"-f", "--", "-", "-F"},
     {},
     ok,
     1,
     0,
     defaultTables,
     none,
     "",
     {"-", "-F"},
     nullptr},
    {"LoneDashEndsOptions", {"-", "-f"}, {}, ok, 0, 0, defaultTables, none, "", {"-", "-f"}, nullptr},

    // Long words: exact beats prefix, a unique prefix is enough.
    {"LongExactAndPrefix",
     {"--flag", "--flag-c", "--tables-d=/t", "--tables-a", "/a", "--out=o"},
     {},
     ok,
     1,
     1,
     "/t",
     "/a",
     "o",
     {},
     nullptr},
    {"LongAmbiguous", {"--fla"}, {}, usage, 0, 0, defaultTables, none, "", {}, "ambiguous option: --fla"},
    {"LongUnknown", {"--bogus=1"}, {}, usage, 0, 0, defaultTables, none, "", {}, "unknown option: --bogus"},
    {"LongFlagGivenValue", {"--flag=on"}, {}, usage, 0, 0, defaultTables, none, "", {}, "unknown option: --flag"},
    {"LongMissingValue", {"--out"}, {}, usage, 0, 0, defaultTables, none, "", {}, "missing operand: --out"},
    {"LongEmptyValueTakesDefault",
     {"--tables-directory=/x", "--tables-directory="},
     {},
     ok,
     0,
     0,
     defaultTables,
     none,
     "",
     {},
     nullptr},
    {"LongValueMayBeginWithDash", {"--output", "-f"}, {}, ok, 0, 0, defaultTables, none, "-f", {}, nullptr},

    // The slash syntax.
    {"SlashValueFlagOperand", {"/T:/x", "/f", "operand"}, {}, ok, 1, 0, "/x", none, "", {"operand"}, nullptr},
    {"SlashOffResets", {"/f", "/f:OFF", "/F:on", "/F"}, {}, ok, 0, 2, defaultTables, none, "", {}, nullptr},
    {"SlashFlagBadValue", {"/f:maybe"}, {}, usage, 0, 0, defaultTables, none, "", {}, "unknown option: /f"},
    {"SlashLongNameAnyCase", {"/TABLES-DIRECTORY:/x", "/Flag"}, {}, ok, 1, 0, "/x", none, "", {}, nullptr},
    {"SlashLongNameNeedsWholeWord",
     {"/tables:/x"},
     {},
     usage,
     0,
     0,
     defaultTables,
     none,
     "",
     {},
     "unknown option: /\n"},
    {"SlashMissingValue", {"/o"}, {}, usage, 0, 0, defaultTables, none, "", {}, "missing operand: /o"},
    {"SlashEmptyValueTakesDefault", {"/T:/x", "/T:"}, {}, ok, 0, 0, defaultTables, none, "", {}, nullptr},
    {"SlashValueHoldsSlashes", {"/T:/x/y:z"}, {}, ok, 0, 0, "/x/y:z", none, "", {}, nullptr},
    {"AbsolutePathFirstIsOperand",
     {"/tmp/t.atb", "-f"},
     {},
     ok,
     0,
     0,
     defaultTables,
     none,
     "",
     {"/tmp/t.atb", "-f"},
     nullptr},
    {"AbsolutePathEndsSlashOptions",
     {"/f", "/tmp/x", "/F"},
     {},
     ok,
     1,
     0,
     defaultTables,
     none,
     "",
     {"/tmp/x", "/F"},
     nullptr},

    // Help wins over errors, which are logged all the same.
    {"Help", {"-h"}, {}, help, 0, 0, defaultTables, none, "", {}, nullptr},
    {"HelpWithError", {"-h", "-z"}, {}, help, 0, 0, defaultTables, none, "", {}, "unknown option: -z"},

    // Later sources: boot parameters, then environment variables, then defaults.
    {"EnvironmentFillsOpenOptions",
     {"-T", "/cmd"},
     {{"OPTIONTEST_TABLES_DIRECTORY", "/env"},
      {"OPTIONTEST_FLAG", "On"},
      {"OPTIONTEST_FLAG_COUNTER", "3"},
      {"OPTIONTEST_TABLES_ADDED", "/e"}},
     ok,
     1,
     3,
     "/cmd",
     "/e",
     "",
     {},
     nullptr},
    {"EnvironmentBadFlag",
     {},
     {{"OPTIONTEST_FLAG", "maybe"}},
     ok,
     0,
     0,
     defaultTables,
     none,
     "",
     {},
     "invalid flag setting: maybe"},
    {"EnvironmentBadCounter",
     {},
     {{"OPTIONTEST_FLAG_COUNTER", "-1"}},
     ok,
     0,
     0,
     defaultTables,
     none,
     "",
     {},
     "invalid counter setting: -1"},
    {"EnvironmentEmptyIsUnset",
     {},
     {{"OPTIONTEST_TABLES_DIRECTORY", ""}},
     ok,
     0,
     0,
     defaultTables,
     none,
     "",
     {},
     nullptr},
    {"BootParametersBeforeEnvironment",
     {},
     {{"optiontest", "/boot+x,/one+two"}, {"OPTIONTEST_TABLES_DIRECTORY", "/env"}},
     ok,
     0,
     0,
     "/boot,x",
     "/one,two",
     "",
     {},
     nullptr},
    {"BootParameterEmptyOrMissing", {}, {{"optiontest", ",/a"}}, ok, 0, 0, defaultTables, "/a", "", {}, nullptr},
    {"BootParametersShort", {}, {{"optiontest", "/t"}}, ok, 0, 0, "/t", none, "", {}, nullptr},
    // The empty value hands the letter back, so the environment fills it.
    {"EmptyValueFallsToEnvironment",
     {"-T", "/x", "-T", ""},
     {{"OPTIONTEST_TABLES_DIRECTORY", "/env"}},
     ok,
     0,
     0,
     "/env",
     none,
     "",
     {},
     nullptr},
};

class CommandLineCases : public OptionEngine, public testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineCases, GiveTheSettingsAndOperands) {
  const CommandLineCase &expected = GetParam();
  // Set after SetUp has cleared the list, so the row's variables are the only ones of it in force.
  // TearDown removes them again.
  for (const auto &[name, value] : expected.environment) setenv(name, value, 1);

  Outcome outcome = run(expected.arguments);

  EXPECT_EQ(outcome.status, expected.status);
  EXPECT_EQ(outcome.flag, expected.flag);
  EXPECT_EQ(outcome.counter, expected.counter);
  EXPECT_EQ(outcome.tables, expected.tables);
  EXPECT_EQ(outcome.added, expected.added);
  EXPECT_EQ(outcome.output, expected.output);
  EXPECT_EQ(outcome.operands, expected.operands);
  // A null message demands an empty log, so an unexpected warning fails the case too. A message
  // does not imply a bad status: an invalid environment value is logged while the status stays a
  // success.
  if (expected.message) {
    EXPECT_THAT(logged, HasSubstr(expected.message));
  } else {
    EXPECT_EQ(logged, "");
  }
  // The usage text goes to standard output only when help was asked for; a usage error must leave
  // that stream empty.
  if (expected.status == PROGRAM_STATUS_HELP_SHOWN) {
    EXPECT_THAT(printed, HasSubstr("Usage: "));
  } else {
    EXPECT_EQ(printed, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLineCases, testing::ValuesIn(commandLineCases),
                         [](const testing::TestParamInfo<CommandLineCase> &info) { return info.param.name; });

// Asks for the full summary with standard output on a full disk.
[[noreturn]] void showHelpOnFullDisk() {
  // Writes to /dev/full fail with ENOSPC, which is error 28 on Linux.
  const int full = open("/dev/full", O_WRONLY);
  dup2(full, STDOUT_FILENO);
  char name[] = "options-test";
  char help[] = "-H";
  char *arguments[] = {name, help, nullptr};
  int argc = 2;
  char **argv = arguments;
  // Passes the status on as the exit code without running exit handlers or flushing streams, so a
  // failure has to be noticed by the engine itself before it returns.
  std::_Exit(handleProgramOptions(&testDescriptor, &argc, &argv));
}

// A usage summary that cannot be written is a failure, not a summary shown.
TEST_F(OptionEngine, HelpThatCannotBeWrittenFails) {
  // The call runs in a child process, so the redirected output does not touch the test runner. The
  // exit code and the text on stderr must both match.
  EXPECT_EXIT(showHelpOnFullDisk(), testing::ExitedWithCode(PROGRAM_STATUS_FAILURE), "standard output error 28");
}

TEST_F(OptionEngine, ResetAtExitFreesStringsAndClearsFlags) {
  // Gives every setting a value first: 1, 2, /a and x from the arguments, and the tables string
  // from its default. Without that, the checks for zero and null below would prove nothing.
  run({"-f", "-FF", "-A", "/a", "-o", "x"});
  resetOptions(const_cast<ProgramDescriptor *>(&testDescriptor));
  EXPECT_EQ(flagSetting, 0);
  EXPECT_EQ(counterSetting, 0);
  EXPECT_EQ(tablesSetting, nullptr);
  EXPECT_EQ(addedSetting, nullptr);
  EXPECT_EQ(outputSetting, nullptr);
}

// applyOptionValue directly: a settled letter is never changed, and a bad
// value leaves the letter open for a later source.
TEST(ApplyOptionValue, SettledLettersStayAndBadValuesStayOpen) {
  // Zeroed throughout, so no letter is settled and no problem is recorded yet.
  OptionProcessing processing{};
  processing.optionTable = testTable;
  processing.optionCount = sizeof(testTable) / sizeof(testTable[0]);
  // The settings may still hold values from another test. Clearing them first makes the null check
  // on addedSetting below meaningful.
  clearOptionSettings(testTable, processing.optionCount);
  const OptionRow &flag = testTable[0];
  const OptionRow &added = testTable[3];

  CapturedStderr errors;
  // A bad value still returns 1. It shows up in settingProblem and in the log, not in syntaxError,
  // and f remains open.
  EXPECT_EQ(applyOptionValue(&processing, &flag, "sometimes"), 1);
  EXPECT_TRUE(processing.settingProblem);
  EXPECT_EQ(processing.settled['f'], 0);
  // The valid value settles f, so the off that follows is accepted but ignored and the flag keeps
  // its 1.
  EXPECT_EQ(applyOptionValue(&processing, &flag, "on"), 1);
  EXPECT_EQ(applyOptionValue(&processing, &flag, "off"), 1);
  EXPECT_EQ(flagSetting, 1);

  // An empty value for an accumulating option adds nothing, and the setting stays null rather than
  // becoming an empty string.
  EXPECT_EQ(applyOptionValue(&processing, &added, ""), 1);
  EXPECT_EQ(addedSetting, nullptr);
  EXPECT_FALSE(processing.syntaxError);
  EXPECT_THAT(errors.take(), HasSubstr("invalid flag setting: sometimes"));
  // Releases what this test stored, since there is no fixture here to do it.
  clearOptionSettings(testTable, processing.optionCount);
}

// The usage summary of a table with choice strings, an empty description
// and a word too long for its line.
int sizeSource(unsigned index, char *buffer, unsigned size) {
  static const char *const sizes[] = {"small", "large"};
  // Index 0 gives small and 1 gives large; from 2 on the result is 0, meaning no string was
  // written. Otherwise it is the length that snprintf reports.
  if (index >= 2) return 0;
  return snprintf(buffer, size, "%s", sizes[index]);
}

const char *const colours[] = {"red", "green", nullptr};

TEST(PrintUsage, WrapsFillsChoicesAndSkipsEmptyDescriptions) {
  OptionStrings sizes;
  sizes.source = sizeSource;
  OptionStrings colourChoices;
  colourChoices.choices = colours;
  // Each row aims at one rule. The colour row has three places for two choices, so the last is
  // filled with nothing and prints as (or ). The size row gets its choices from sizeSource because
  // of OPTION_STRINGS_FUNCTION. The quiet row is dropped for its empty description, hidden because
  // the full summary is not asked for, and the row for n has no word and leaves that column blank.
  const OptionRow table[] = {
      {"colour", "name", "One of %s or %s (or %s).", nullptr, nullptr, 'c', 0, 0, nullptr, colourChoices},
      {"size", "size", "Either %s or %s.", nullptr, nullptr, 's', 0, OPTION_STRINGS_FUNCTION, nullptr, sizes},
      {"quiet", nullptr, "", nullptr, nullptr, 'q', 0, 0, nullptr, {}},
      {nullptr, nullptr, "No word for this one.", nullptr, nullptr, 'n', 0, 0, nullptr, {}},
      {"long", nullptr, "Supercalifragilisticexpialidocious words break.", nullptr, nullptr, 'l', 0, 0, nullptr, {}},
      {"hidden", nullptr, "Only in full.", nullptr, nullptr, 'x', 0, OPTION_FULL_HELP_ONLY, nullptr, {}},
  };

  // The name is global and is printed in the first line of the summary, so it is put back
  // afterwards for the other tests.
  const char *savedName = programName;
  programName = "tool";
  ScratchDirectory scratch;
  std::string path = scratch.file("usage");
  FILE *stream = fopen(path.c_str(), "w");
  // Lines are limited to 40 columns. The long word does not fit the 21 left for descriptions, so
  // it is cut after its 21st letter and goes on in the next line.
  printUsage(table, sizeof(table) / sizeof(table[0]), stream, 40, "", false);
  // Closing flushes the text; reading the file before this could find it incomplete.
  fclose(stream);
  programName = savedName;

  // Word width 7 ("colour="), argument width 4: descriptions at column 19, 21 columns of room.
  EXPECT_EQ(readWholeFile(path),
            "Usage: tool [option ...]\n"
            "-c name --colour=  One of red or green\n"
            "                   (or ).\n"
            "-s size --size=    Either small or\n"
            "                   large.\n"
            "-n                 No word for this one.\n"
            "-l      --long     Supercalifragilistice\n"
            "                   xpialidocious words\n"
            "                   break.\n");
}

// The input files a, missing, b: a is read, the error logged, b never opened.
struct InputLog {
  std::vector<std::string> events;
};

// Drops the scratch directory, whose path the expected events cannot know. A name without slashes,
// such as <standard-input>, comes back unchanged.
std::string baseName(const char *name) { return std::filesystem::path(name).filename().string(); }

void beginInput(const char *name, void *data) {
  static_cast<InputLog *>(data)->events.push_back("begin " + baseName(name));
}

// Keeps the two ways a file can end apart in the log, so an input cut short would not pass for a
// complete one.
void endInput(int incomplete, void *data) {
  static_cast<InputLog *>(data)->events.push_back(incomplete ? "end incomplete" : "end");
}

int handleInputLine(char *line, void *data) {
  static_cast<InputLog *>(data)->events.push_back(std::string("line ") + line);
  // A result of 1 asks for the next line. The line arrives without its newline, as the expected
  // events show.
  return 1;
}

TEST(ForEachInputFile, StopsAtTheFirstFileThatCannotBeOpened) {
  ScratchDirectory scratch;
  std::string a = scratch.write("a", "one\ntwo\n");
  std::string missing = scratch.file("missing");
  std::string b = scratch.write("b", "three\n");
  // The handler interface wants writable pointers, so they lead into the strings above, which must
  // outlive the call.
  std::vector<char *> names = {a.data(), missing.data(), b.data()};

  InputLog log;
  InputFileHandlers handlers = {beginInput, endInput, handleInputLine, &log};
  CapturedStderr errors;
  // The open fails before beginInput would be called, so missing leaves no event at all, and the
  // failure also keeps b from being tried.
  EXPECT_EQ(forEachInputFile(names.data(), 3, &handlers), PROGRAM_STATUS_FAILURE);

  EXPECT_EQ(log.events, (std::vector<std::string>{"begin a", "line one", "line two", "end"}));
  EXPECT_THAT(errors.take(), HasSubstr("input file open error: " + missing + ": No such file or directory"));
}

TEST(ForEachInputFile, DashAndNoNamesReadStandardInput) {
  ScratchDirectory scratch;
  std::string input = scratch.write("input", "x\n");
  InputLog log;
  // The end handler may be null; the events then simply contain no end entry.
  InputFileHandlers handlers = {beginInput, nullptr, handleInputLine, &log};
  std::string dash = "-";
  char *names[] = {dash.data()};

  // Points the process's stdin at the scratch file. The first run reads it to the end, so it is
  // reopened before the second to start again from the top.
  ASSERT_NE(freopen(input.c_str(), "r", stdin), nullptr);
  EXPECT_EQ(forEachInputFile(names, 1, &handlers), PROGRAM_STATUS_SUCCESS);
  ASSERT_NE(freopen(input.c_str(), "r", stdin), nullptr);
  // An empty list of names behaves like a single dash, and the null array is not touched.
  EXPECT_EQ(forEachInputFile(nullptr, 0, &handlers), PROGRAM_STATUS_SUCCESS);
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"begin <standard-input>", "line x", "begin <standard-input>", "line x"}));
}

}  // namespace
