// The one end-to-end runner: every tests/e2e/cases/**/*.case file is a test
// of its own that runs a staged tool or a test program and compares what it
// did with what the case expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/case_file.h"
#include "tests/e2e/text_diff.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

constexpr int caseTimeoutSeconds = 60;

const fs::path casesDirectory = fs::path(VORNIX_SOURCE_DIR) / "tests" / "e2e" / "cases";

// Resolves symbolic links, so that expected output holds the path a program sees for itself; a
// path that cannot be resolved comes back unchanged.
std::string realPath(const std::string &path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  return error ? path : resolved.string();
}

struct CaseEntry {
  std::string relativePath;  // below cases/, e.g. probe/full_help.case
  std::string testName;      // the same as a test name: probe_full_help
};

// gtest finds this by argument-dependent lookup and uses it to show the parameter; without it the
// struct would print as raw bytes.
void PrintTo(const CaseEntry &entry, std::ostream *stream) { *stream << entry.relativePath; }

CaseEntry makeEntry(const std::string &relativePath) {
  CaseEntry entry;
  entry.relativePath = relativePath;
  std::string name = relativePath;
  // The length test leaves a file named just ".case" with a name, "_case", instead of an empty
  // one.
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".case") == 0) name.resize(name.size() - 5);
  // gtest accepts only ASCII letters, digits and underscores in a parameter name, so "a-b/c.case"
  // becomes "a_b_c".
  for (char &character : name) {
    bool keep = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                (character >= '0' && character <= '9');
    if (!keep) character = '_';
  }
  entry.testName = name;
  return entry;
}

// Every case, or only the one VORNIX_E2E_CASE names (ctest runs each so).
std::vector<CaseEntry> findCases() {
  std::vector<CaseEntry> entries;
  // An empty variable counts as unset. The path is relative to the cases directory and is not
  // looked up here; a case that cannot be read fails in the test body.
  if (const char *only = getenv("VORNIX_E2E_CASE"); only && *only) {
    entries.push_back(makeEntry(only));
    return entries;
  }

  std::error_code error;
  if (!fs::is_directory(casesDirectory, error)) return entries;
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(casesDirectory, error)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".case") continue;
    entries.push_back(makeEntry(fs::relative(entry.path(), casesDirectory).generic_string()));
  }

  // Directory iteration has no fixed order; sorting keeps the suffixes given below the same from
  // run to run.
  std::sort(entries.begin(), entries.end(),
            [](const CaseEntry &a, const CaseEntry &b) { return a.relativePath < b.relativePath; });
  std::set<std::string> names;
  for (CaseEntry &entry : entries) {
    std::string base = entry.testName;
    // Different paths can map to one name, and gtest rejects duplicates. With a-b.case and
    // a_b.case, the first in order keeps a_b and the second becomes a_b_2; a suffix already taken
    // moves on to the next number.
    for (unsigned suffix = 2; !names.insert(entry.testName).second; suffix += 1) {
      entry.testName = base + "_" + std::to_string(suffix);
    }
  }
  return entries;
}

// A file name of a case must stay inside the scratch directory.
void checkRelativeName(const std::string &name) {
  fs::path path(name);
  if (name.empty() || path.is_absolute()) throw std::runtime_error("file name not relative: " + name);
  // Compares whole components, so "a..b" passes while "a/../b" is refused even though it would
  // stay inside.
  for (const fs::path &component : path) {
    if (component == "..") throw std::runtime_error("file name leaves the scratch directory: " + name);
  }
}

// The case's own variables, placeholders replaced.
EnvironmentList caseEnvironment(const EndToEndCase &testCase, const CasePlaceholders &placeholders) {
  EnvironmentList environment;
  for (const auto &[name, value] : testCase.environment) {
    environment.emplace_back(name, substitutePlaceholders(value, placeholders));
  }
  return environment;
}

class EndToEnd : public testing::TestWithParam<CaseEntry> {};

// Reads the case, fills a scratch tree, runs the program and compares status, both streams and the
// expected files. FAIL and ASSERT leave the test at once; the EXPECT checks carry on, so one run
// reports every difference.
TEST_P(EndToEnd, Run) {
  const std::string casePath = (casesDirectory / GetParam().relativePath).string();
  EndToEndCase testCase;
  try {
    testCase = readCaseFile(casePath);
  } catch (const std::exception &problem) {
    FAIL() << problem.what();
  }

  // Must exist before the placeholders are filled in, as ${SCRATCH} is its work directory.
  const RunTree tree;

  CasePlaceholders placeholders;
  placeholders.scratch = tree.work();
  placeholders.source = realPath(VORNIX_SOURCE_DIR);
  placeholders.build = realPath(VORNIX_BINARY_DIR);
  placeholders.stage = placeholders.build + "/stage";

  try {
    for (const CaseFileText &file : testCase.files) {
      // Substituted before the check, since a placeholder can turn a relative name into an
      // absolute one. The content is written as it stands, without substitution.
      std::string name = substitutePlaceholders(file.name, placeholders);
      checkRelativeName(name);
      tree.write(name, file.content);
    }
    // Checked before the run, so that a bad name fails the case without starting the program.
    for (const CaseFileText &file : testCase.expectedFiles) {
      checkRelativeName(substitutePlaceholders(file.name, placeholders));
    }
  } catch (const std::exception &problem) {
    FAIL() << casePath << ": " << problem.what();
  }

  std::vector<std::string> arguments;
  for (const std::string &argument : testCase.arguments) {
    arguments.push_back(substitutePlaceholders(argument, placeholders));
  }
  // Input that is present but empty still gets its own file; only a case without any passes an
  // empty path.
  const std::string standardInput =
      testCase.standardInput ? tree.root().write("io/stdin", *testCase.standardInput) : "";
  const ProgramRun run = tree.prepare(substitutePlaceholders(testCase.program, placeholders), arguments,
                                      caseEnvironment(testCase, placeholders), standardInput);

  ProgramResult result = runProgram(run, caseTimeoutSeconds);
  const std::string command = describeCommand(run);
  // Nothing was run, so there is nothing to compare.
  ASSERT_TRUE(result.started) << casePath << ": " << result.failure;
  // Not fatal: after a timeout the output collected so far is still compared and shown.
  EXPECT_TRUE(result.failure.empty()) << casePath << ": " << command << ": " << result.failure;

  // Here the status holds a signal number, which must not be compared with an exit code.
  if (!result.exited) {
    ADD_FAILURE() << casePath << ": " << command << ": ended by signal " << result.status << "\nstderr:\n"
                  << result.standardError;
  } else {
    EXPECT_EQ(result.status, testCase.status) << casePath << ": " << command << ": exit status";
  }

  std::string expectedOutput = substitutePlaceholders(testCase.standardOutput, placeholders);
  // Comparing inside EXPECT_TRUE puts a diff in the message in place of two full dumps; gtest
  // evaluates the streamed text only on failure.
  EXPECT_TRUE(result.standardOutput == expectedOutput) << casePath << ": " << command << ": standard output differs\n"
                                                       << makeUnifiedDiff(expectedOutput, result.standardOutput);

  std::string expectedError = substitutePlaceholders(testCase.standardError, placeholders);
  EXPECT_TRUE(result.standardError == expectedError) << casePath << ": " << command << ": standard error differs\n"
                                                     << makeUnifiedDiff(expectedError, result.standardError);

  // Only the listed files are checked; others the program leaves behind are not reported. The
  // expected content is compared byte for byte, with placeholders replaced in the name alone.
  for (const CaseFileText &file : testCase.expectedFiles) {
    std::string name = substitutePlaceholders(file.name, placeholders);
    std::string path = tree.work() + "/" + name;
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
      ADD_FAILURE() << casePath << ": " << command << ": no file written: " << name;
      continue;
    }
    std::string written = readWholeFile(path);
    EXPECT_TRUE(written == file.content) << casePath << ": " << command << ": file " << name << " differs\n"
                                         << makeUnifiedDiff(file.content, written);
  }
}

// The cases are searched for when the test program starts, so a new case file needs no rebuild to
// be found.
INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(findCases()),
                         [](const testing::TestParamInfo<CaseEntry> &info) { return info.param.testName; });
// Without this, gtest reports a failure when no case is found.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EndToEnd);

}  // namespace
