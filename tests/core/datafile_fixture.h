/*
 * Supplies the data file tests with a way to read a file and get back what its directives saw.
 * DataFileTest::read writes the content to the scratch directory and readPath passes it to
 * readDataFile, together with a handler and a pointer to the Records to fill. The default handler
 * dispatches through recordingTable, whose rows append one text for each operand they could read.
 * StderrCapture surrounds the read, so ReadOutcome holds the result, the records and the messages
 * of that one file.
 */
#pragma once
// Reading small data files through a directive table that records what its
// directives see, with standard error captured.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/datafile/datafile.h"
#include "core/datafile/directives.h"
#include "core/log.h"
#include "tests/support/captured_stream.h"
#include "tests/support/scratch.h"

namespace datafile_test {

// Encodes code points independently of the engine's own UTF-8 functions.
inline std::string utf8(const Character *characters, size_t count) {
  std::string text;
  for (size_t index = 0; index < count; index += 1) {
    unsigned long value = static_cast<unsigned long>(characters[index]);
    // The value's size picks the number of bytes: 0xE9 becomes C3 A9, and 0x1F600 becomes F0 9F 98
    // 80. Values are not checked, so a surrogate would come out as three bytes.
    if (value < 0x80) {
      text += static_cast<char>(value);
    } else if (value < 0x800) {
      text += static_cast<char>(0xC0 | (value >> 6));
      text += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
      text += static_cast<char>(0xE0 | (value >> 12));
      text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (value & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (value >> 18));
      text += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (value & 0x3F));
    }
  }
  return text;
}

// Collects what is written to standard error; an empty log prefix keeps the
// program name out of it.
class StderrCapture {
 public:
  StderrCapture() : captured_(std::in_place) { pushLogPrefix(""); }
  // Covers a test that leaves early without calling take, so the empty prefix does not stay
  // behind.
  ~StderrCapture() { take(); }
  std::string take() {
    // The capture ends once; later calls, including the one from the destructor, return the saved
    // text and do not pop the prefix again.
    if (!captured_) return text_;
    text_ = captured_->text();
    captured_.reset();
    popLogPrefix();
    return text_;
  }

 private:
  std::optional<CapturedStderr> captured_;
  std::string text_;
};

// What the recording directives saw, one entry per directive run.
using Records = std::vector<std::string>;

inline int recordSay(DataFile *file, void *data) {
  OperandSpan rest = {nullptr, 0};
  takeRestOfLine(file, &rest, nullptr);
  static_cast<Records *>(data)->push_back(utf8(rest.characters, rest.length));
  return 1;
}

inline int recordString(DataFile *file, bool excludeUnicode, void *data) {
  CountedString string;
  if (takeStringOperand(file, &string, excludeUnicode, "string")) {
    // The string must be closed by a zero just past its counted length; zeros inside it are
    // allowed and are recorded too.
    EXPECT_EQ(string.characters[string.length], 0);
    static_cast<Records *>(data)->push_back(utf8(string.characters, string.length));
  }
  // A refused operand also returns 1 and adds no record, so the failure shows in the log alone.
  return 1;
}

inline int recordCells(DataFile *file, void *data) {
  CountedCells cells;
  if (takeCellsOperand(file, &cells, "cells")) {
    std::string text;
    // Room for a comma, two hex digits and the closing zero, as in ",1B".
    char hex[4];
    for (unsigned index = 0; index < cells.length; index += 1) {
      snprintf(hex, sizeof(hex), "%s%02X", index ? "," : "", cells.cells[index]);
      text += hex;
    }
    static_cast<Records *>(data)->push_back(text);
  }
  return 1;
}

inline int recordDot(DataFile *file, void *data) {
  int dot;
  if (takeDotOperand(file, &dot)) static_cast<Records *>(data)->push_back(std::to_string(dot));
  return 1;
}

// The standard rows bring in words such as assign, include and ifvar. "say" and "always" share a
// handler and differ only in the flag, so a test can tell skipping apart from the handler's own
// work. "string" and "local" differ in whether Unicode escapes are refused.
inline DirectiveEntry recordingEntries[] = {
    STANDARD_DATA_FILE_DIRECTIVES,
    {"say", recordSay, 0},
    {"always", recordSay, DIRECTIVE_UNCONDITIONAL},
    {"string", [](DataFile *file, void *data) { return recordString(file, false, data); }, 0},
    {"local", [](DataFile *file, void *data) { return recordString(file, true, data); }, 0},
    {"cells", recordCells, 0},
    {"dot", recordDot, 0},
    {"stop", [](DataFile *, void *) { return 0; }, 0},
};
inline DirectiveTable recordingTable = {recordingEntries, sizeof(recordingEntries) / sizeof(recordingEntries[0]),
                                        nullptr, 0, nullptr};

inline int recordingHandler(DataFile *file, void *data) {
  // The description becomes part of the message "unknown test directive: ...", which the tests
  // compare literally.
  return dispatchDirective(file, &recordingTable, "test directive", data);
}

struct ReadOutcome {
  int result;
  Records records;
  std::string log;
};

inline ReadOutcome readPath(const std::string &path, DataFileHandler handler = recordingHandler) {
  ReadOutcome outcome;
  StderrCapture capture;
  // The handler gets the records as a void pointer, so a handler passed in here must cast it back
  // to Records.
  outcome.result = readDataFile(path.c_str(), handler, &outcome.records);
  outcome.log = capture.take();
  return outcome;
}

// The warning for a problem on a line, as it reaches standard error.
inline std::string problem(const std::string &path, int line, const std::string &message) {
  return path + "[" + std::to_string(line) + "]: " + message + "\n";
}

// Each test gets a scratch directory and the C.UTF-8 character classes.
class DataFileTest : public testing::Test {
 protected:
  void SetUp() override { setlocale(LC_ALL, "C.UTF-8"); }

  ReadOutcome read(const std::string &content, const std::string &name = "t.ttb") {
    // The default name is the same as in path, which lets a test name the file in its expected
    // messages without repeating it.
    return readPath(scratch.write(name, content));
  }
  std::string path(const std::string &name = "t.ttb") const { return scratch.file(name); }

  ScratchDirectory scratch;
};

}  // namespace datafile_test
