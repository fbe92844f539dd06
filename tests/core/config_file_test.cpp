// The configuration file, driven through handleProgramOptions: values,
// repeated and unknown directives, accumulating rows, ifset/ifnotset, and
// files that cannot be read.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/options/options.h"
#include "core/program.h"
#include "tests/support/captured_stream.h"
#include "tests/support/scratch.h"

namespace {

// Runs handleProgramOptions on configuration files written to a scratch directory and compares the
// option variables, the returned status and the text on standard error. The option table points at
// the variables below, and the descriptor points at configurationPath, which is how run chooses
// the file that is read. These variables outlive a single run, so run first ends the previous one
// through finishRun and replaces the path before it starts the next. The tests then read the
// variables directly, while Outcome carries the status and the log.
char *alpha;
char *list;
char *beta;
char *plain;
int verbose;
char *configurationPath;

// The flags decide what the file may do: plain lacks OPTION_CONFIGURABLE, so a file that names it
// gets the same message as for an unknown word. OPTION_ACCUMULATE makes list join its values with
// commas where alpha keeps the last one. beta is the one row with a default, which shows whether a
// value was stored at all.
const OptionRow optionRows[] = {
    {"alpha", "text", "Alpha.", nullptr, nullptr, 'a', 0, OPTION_CONFIGURABLE, &alpha, {}},
    {"list", "item", "List.", nullptr, nullptr, 'l', 0, OPTION_CONFIGURABLE | OPTION_ACCUMULATE, &list, {}},
    {"beta", "text", "Beta.", "default-beta", nullptr, 'b', 0, OPTION_CONFIGURABLE, &beta, {}},
    {"verbose", nullptr, "Verbose.", nullptr, nullptr, 'v', 0, OPTION_CONFIGURABLE, &verbose, {}},
    {"plain", "text", "Plain.", nullptr, nullptr, 'p', 0, 0, &plain, {}},
    {"help", nullptr, "Help.", nullptr, nullptr, 'h', 0, 0, nullptr, {}},
    {"full-help", nullptr, "Full help.", nullptr, nullptr, 'H', 0, OPTION_FULL_HELP_ONLY, nullptr, {}},
};

const ProgramDescriptor descriptor = {
    optionRows, sizeof(optionRows) / sizeof(optionRows[0]), nullptr, nullptr, &configurationPath, "config-test", "",
};

struct Outcome {
  ProgramStatus status;
  std::string log;
};

class ConfigurationFileTest : public testing::Test {
 protected:
  void SetUp() override { setlocale(LC_ALL, "C.UTF-8"); }
  void TearDown() override {
    finishRun();
    // Exit actions have run by now, so the path is released only after the run that used it has
    // ended.
    free(configurationPath);
    configurationPath = nullptr;
  }

  // What a program start leaves behind (exit actions, the log prefix) must
  // not reach the next run of the same process.
  void finishRun() {
    // The flag keeps the exit actions to one call per run, although both run and TearDown come
    // through here.
    if (started_) runExitActions();
    started_ = false;
  }

  Outcome run(const std::string &path, std::vector<std::string> arguments = {}) {
    finishRun();
    started_ = true;
    free(configurationPath);
    configurationPath = strdup(path.c_str());
    arguments.insert(arguments.begin(), "config-test");
    std::vector<char *> vector;
    // The vector points into the strings themselves, so arguments must not grow or change after
    // this loop; the program name is inserted before it for that reason.
    for (std::string &argument : arguments) vector.push_back(argument.data());
    vector.push_back(nullptr);
    // Counts the strings without the closing null pointer, as argc does.
    int count = static_cast<int>(arguments.size());
    char **values = vector.data();

    CapturedStderr captured;
    Outcome outcome;
    outcome.status = handleProgramOptions(&descriptor, &count, &values);
    outcome.log = captured.take();
    return outcome;
  }

  // A line of standard error as the program writes it.
  static std::string logged(const std::string &message) { return std::string(programName) + ": " + message + "\n"; }

  ScratchHome home;
  ScratchDirectory scratch;
  bool started_ = false;
};

TEST_F(ConfigurationFileTest, StoresValuesAndReportsBadDirectives) {
  std::string path = scratch.write("test.conf",
                                   "# settings\n"
                                   "alpha one\n"
                                   "list x\n"
                                   "LIST y\n"
                                   "alpha two\n"
                                   "nosuch 1\n"
                                   "plain z\n"
                                   "beta\n"
                                   "ifset alpha assign A yes\n"
                                   "ifvar A verbose on\n"
                                   "ifnotset beta list \\{A}\n"
                                   "ifset nosuch alpha three\n");
  Outcome outcome = run(path);
  EXPECT_EQ(outcome.status, PROGRAM_STATUS_SUCCESS);
  EXPECT_STREQ(alpha, "two");
  EXPECT_STREQ(list, "x,y,yes");
  EXPECT_STREQ(beta, "default-beta");
  EXPECT_STREQ(plain, "");
  EXPECT_EQ(verbose, 1);
  // Repeated and unknown directives are logged without a position; the missing value carries the
  // path and line number.
  EXPECT_EQ(outcome.log, logged("configuration directive specified more than once: alpha") +
                             logged("unknown configuration directive: nosuch") +
                             logged("unknown configuration directive: plain") +
                             logged(path + "[8]: configuration value not specified"));
}

TEST_F(ConfigurationFileTest, CommandLineWinsOverTheFile) {
  std::string path = scratch.write("test.conf", "alpha file\nlist x\nlist y\nverbose on\nbeta file-beta\n");
  // The command line replaces the file's list instead of adding to it, and +v switches verbose off
  // against the file's "verbose on". beta is absent from the arguments, so its file value stands.
  Outcome outcome = run(path, {"-a", "command", "-l", "c", "+v"});
  EXPECT_EQ(outcome.status, PROGRAM_STATUS_SUCCESS);
  EXPECT_STREQ(alpha, "command");
  EXPECT_STREQ(list, "c");
  EXPECT_EQ(verbose, 0);
  EXPECT_STREQ(beta, "file-beta");
  EXPECT_EQ(outcome.log, "");
}

TEST_F(ConfigurationFileTest, IncludesAndConditionsWorkAsInEveryDataFile) {
  scratch.write("extra.conf", "list from-include\nverbose on\n");
  // The relative include is found beside test.conf. It sets verbose before ifnotset looks at it,
  // so the else branch runs.
  std::string path = scratch.write("test.conf",
                                   "list first\n"
                                   "include extra.conf\n"
                                   "ifnotset verbose\n"
                                   "  alpha not-this\n"
                                   "else\n"
                                   "  alpha verbose-was-set\n"
                                   "endif\n");
  Outcome outcome = run(path);
  EXPECT_STREQ(list, "first,from-include");
  EXPECT_STREQ(alpha, "verbose-was-set");
  EXPECT_EQ(verbose, 1);
  EXPECT_EQ(outcome.log, "");
}

TEST_F(ConfigurationFileTest, UnreadableFilesLeaveTheDefaults) {
  Outcome missing = run(scratch.file("missing.conf"));
  EXPECT_EQ(missing.status, PROGRAM_STATUS_SUCCESS);
  EXPECT_STREQ(beta, "default-beta");
  EXPECT_EQ(missing.log, logged("cannot open file: " + scratch.file("missing.conf") + ": No such file or directory"));

  // A directory opens but cannot be read.
  Outcome directory = run(scratch.path());
  EXPECT_EQ(directory.status, PROGRAM_STATUS_SUCCESS);
  EXPECT_STREQ(beta, "default-beta");
  // Searches for the message instead of comparing the whole log, so other lines may stand around
  // it.
  EXPECT_NE(directory.log.find(logged("file '" + scratch.path() + "' processing error.")), std::string::npos)
      << directory.log;
}

}  // namespace
