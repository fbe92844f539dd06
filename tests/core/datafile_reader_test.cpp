// Reading lines: blank and comment lines, UTF-8 decoding, line numbers in
// problems, stopping, and files that cannot be opened.
#include <cstdio>
#include <string>

#include "tests/core/datafile_fixture.h"

using namespace datafile_test;

namespace {

class DataFileReaderTest : public DataFileTest {};

struct SeenLine {
  int number;
  std::string firstWord;
};

// Each record pairs the line number with the line's first operand, as in "6:word", so a test sees
// both which lines reached the handler and how they were counted. Text after that operand is left
// unread. Returning 1 lets the reading go on to the next line.
int recordFirstWord(DataFile *file, void *data) {
  OperandSpan word;
  EXPECT_TRUE(takeOperand(file, &word, nullptr));
  auto *records = static_cast<Records *>(data);
  records->push_back(std::to_string(file->lineNumber) + ":" + utf8(word.characters, word.length));
  return 1;
}

TEST_F(DataFileReaderTest, SkipsBlankAndCommentLinesOnly) {
  ReadOutcome outcome = readPath(scratch.write("t.ttb",
                                               "\n"
                                               "   \t \n"
                                               "# note\n"
                                               "  \t#x\n"
                                               "\\#x\n"
                                               "  word # not a comment here\r\n"
                                               "last"),
                                 recordFirstWord);
  EXPECT_EQ(outcome.result, 1);
  // Skipped lines still count: four blank or comment lines come first, so the first record is
  // number 5. That line begins with a backslash, not with '#', and is therefore no comment. The
  // last line is delivered although no newline ends it.
  EXPECT_EQ(outcome.records, (Records{"5:\\#x", "6:word", "7:last"}));
  EXPECT_EQ(outcome.log, "");
}

TEST_F(DataFileReaderTest, SkipsLinesThatAreNotUtf8) {
  struct Case {
    std::string line;
    // Counted in bytes from the start of the line, and pointing at the start of the spoiled
    // character. In the last case the valid character fills bytes 0 and 1, so the lone lead byte
    // is reported at 2, where a count of characters would give 1.
    unsigned offset;
  };
  // "\x80" stands apart from "abc" because a, b and c are hex digits and would otherwise be taken
  // into the escape.
  const Case cases[] = {
      {"ab\xC3(", 2},  // a sequence interrupted by ASCII
      {"\x80"
       "abc",
       0},                  // a stray continuation byte
      {"xA\x80", 1},        // continuation bytes spoil the character before them
      {"say \xE2\x82", 4},  // cut short by the end of the line
      {"say \xFE", 4},      // a byte that never starts a sequence
      {"\xC3\xA9\xC3", 2},  // after a valid two-byte character
  };
  // A bad line is dropped with one problem logged, and the reading still succeeds: the good second
  // line must arrive as the only record.
  for (const Case &testCase : cases) {
    ReadOutcome outcome = read(testCase.line + "\nsay next\n");
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.records, (Records{"next"})) << testCase.line;
    EXPECT_EQ(outcome.log, problem(path(), 1, "illegal UTF-8 character at offset " + std::to_string(testCase.offset)))
        << testCase.line;
  }
}

TEST_F(DataFileReaderTest, DecodesLongLinesWhole) {
  // Far beyond any first buffer size, two bytes per character, and a code
  // point beyond the basic plane.
  std::string text;
  // The text comes to 3000 * 2 + 4 = 6004 bytes for 3001 characters. The short line after it shows
  // that nothing of the long one is left over.
  for (int index = 0; index < 3000; index += 1) text += "\xC3\xA9";
  text += "\xF0\x9F\x98\x80";
  ReadOutcome outcome = read("say " + text + "\nsay short\n");
  EXPECT_EQ(outcome.records, (Records{text, "short"}));
  EXPECT_EQ(outcome.log, "");
}

TEST_F(DataFileReaderTest, LineBeyondTheLimitFailsTheReadingWithItsFileAndLine) {
  // "say " takes four bytes, so the second line is exactly DATA_FILE_LINE_LIMIT bytes long, not
  // counting its newline, and is accepted. The extra x puts the third line one byte over. That
  // ends the reading with 0: "after" is never recorded, while the records made earlier remain.
  const std::string longest(DATA_FILE_LINE_LIMIT - 4, 'x');
  ReadOutcome outcome = read("say one\nsay " + longest + "\nsay x" + longest + "\nsay after\n");
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.records, (Records{"one", longest}));
  EXPECT_EQ(outcome.log, path() + "[3]: line too long: more than " + std::to_string(DATA_FILE_LINE_LIMIT) + " bytes\n");
}

TEST_F(DataFileReaderTest, HandlerThatStopsEndsTheFileWhichStillCountsAsRead) {
  ReadOutcome outcome = read("say one\nstop\nsay two\n");
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.records, (Records{"one"}));
}

TEST_F(DataFileReaderTest, AcceptsAnEmptyFile) {
  ReadOutcome outcome = read("");
  EXPECT_EQ(outcome.result, 1);
  EXPECT_TRUE(outcome.records.empty());
  EXPECT_EQ(outcome.log, "");
}

TEST_F(DataFileReaderTest, MissingFileFailsWithTheOpenError) {
  ReadOutcome outcome = readPath(path("missing.ttb"));
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.log, "cannot open file: " + path("missing.ttb") + ": No such file or directory\n");
}

TEST_F(DataFileReaderTest, StreamErrorFailsTheRead) {
  // A directory opens for reading but cannot be read.
  ReadOutcome outcome = readPath(scratch.path());
  EXPECT_EQ(outcome.result, 0);
}

TEST_F(DataFileReaderTest, ProblemsCarryTheFileNameAndLineNumberWhenThereAreAny) {
  // Value initialisation leaves name null and lineNumber 0. A line number of 0 means that no line
  // has been read yet, so the brackets are left out; a null name drops only the name, and a null
  // file drops both.
  DataFile file{};
  StderrCapture capture;
  logDataFileProblem(nullptr, "%s %d", "plain", 1);
  file.name = "a.ttb";
  logDataFileProblem(&file, "before the first line");
  file.lineNumber = 12;
  logDataFileProblem(&file, "on line %d", 12);
  file.name = nullptr;
  logDataFileProblem(&file, "unnamed");
  EXPECT_EQ(capture.take(),
            "plain 1\n"
            "a.ttb: before the first line\n"
            "a.ttb[12]: on line 12\n"
            "[12]: unnamed\n");
}

TEST_F(DataFileReaderTest, ReadsAStreamUnderTheGivenName) {
  char text[] = "say from memory\nbad \\q\n";
  // The size leaves out the terminating NUL, which would otherwise be read as one more byte of the
  // file.
  FILE *stream = fmemopen(text, sizeof(text) - 1, "r");
  ASSERT_NE(stream, nullptr);
  Records records;
  StderrCapture capture;
  // An unknown directive is logged but does not make the reading fail, so the result is still 1.
  // The caller opened the stream and closes it itself afterwards.
  EXPECT_EQ(readDataFileStream(nullptr, stream, "<memory>", recordingHandler, &records), 1);
  fclose(stream);
  EXPECT_EQ(records, (Records{"from memory"}));
  EXPECT_EQ(capture.take(), "<memory>[2]: unknown test directive: bad\n");
}

}  // namespace
