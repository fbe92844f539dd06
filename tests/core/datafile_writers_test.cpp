// Writers: escaped text and cells as dot numbers, read back by the engine,
// and write failures.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/core/datafile_fixture.h"

using namespace datafile_test;

namespace {

// Collects what a writer puts on a stream.
class MemoryStream {
 public:
  MemoryStream() : stream_(open_memstream(&buffer_, &size_)) {}
  ~MemoryStream() {
    // The stream has to be closed before the buffer is freed, because closing still writes to the
    // buffer and may move it. The buffer itself belongs to the caller of open_memstream.
    if (stream_) fclose(stream_);
    free(buffer_);
  }
  FILE *stream() const { return stream_; }
  std::string text() {
    // buffer_ and size_ are brought up to date only by a flush or a close, so without this the
    // text could be stale or missing.
    fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  // Declared ahead of stream_ so that both members are initialised before open_memstream is given
  // their addresses.
  char *buffer_ = nullptr;
  size_t size_ = 0;
  FILE *stream_;
};

class DataFileWriterTest : public DataFileTest {};

TEST_F(DataFileWriterTest, EscapesBlanksBackslashesAndControlCharacters) {
  // The count of 10 passed below leaves out the final 0: the length decides where the text ends,
  // not a terminator.
  const Character characters[] = {'a', ' ', '\\', '\t', 0xE9, '#', 0x7F, 0x85, 0x2028, 0x1F600, 0};
  MemoryStream memory;
  EXPECT_EQ(writeEscapedText(memory.stream(), characters, 10), 1);
  EXPECT_EQ(memory.text(), "a\\s\\\\\\x09\xC3\xA9#\\x7F\\x85\\u2028\xF0\x9F\x98\x80");
}

TEST_F(DataFileWriterTest, HexEscapesWidenWithTheValue) {
  MemoryStream memory;
  // The values sit on both sides of each change of width: two digits up to 0xFF, four up to 0xFFFF
  // and eight above that.
  for (Character character : {0x0A, 0xFF, 0x100, 0xFFFF, 0x10000, 0x10FFFF}) {
    EXPECT_EQ(writeHexEscape(memory.stream(), character), 1);
  }
  EXPECT_EQ(memory.text(), "\\x0A\\xFF\\u0100\\uFFFF\\U00010000\\U0010FFFF");
}

TEST_F(DataFileWriterTest, WritesCellsAsDotNumbers) {
  // Bit n stands for dot n + 1, so 0x1B, with bits 0, 1, 3 and 4 set, becomes 1245. For an empty
  // cell writeCellDots writes 0 while writeCellDotNumbers writes nothing, and a count of zero
  // cells writes nothing either.
  const unsigned char cells[] = {0x1B, 0x00, 0xC0, 0xFF};
  MemoryStream memory;
  EXPECT_EQ(writeCellsAsDots(memory.stream(), cells, 4), 1);
  fputc('|', memory.stream());
  EXPECT_EQ(writeCellDotNumbers(memory.stream(), 0), 1);
  fputc('|', memory.stream());
  EXPECT_EQ(writeCellDots(memory.stream(), 0), 1);
  fputc('|', memory.stream());
  EXPECT_EQ(writeCellsAsDots(memory.stream(), cells, 0), 1);
  EXPECT_EQ(memory.text(), "1245-0-78-12345678||0|");
}

TEST_F(DataFileWriterTest, WrittenTextAndCellsReadBackUnchanged) {
  std::vector<Character> text;
  for (Character character = 1; character < 0x300; character += 1) text.push_back(character);
  for (Character character : {0x2028, 0x3000, 0xFEFF, 0x1F600, 0x10FFFF}) text.push_back(character);
  std::vector<unsigned char> cells;
  for (unsigned cell = 0; cell < 0x100; cell += 1) cells.push_back(static_cast<unsigned char>(cell));

  // In pieces that fit a string operand.
  std::string expected;
  MemoryStream memory;
  for (size_t start = 0; start < text.size(); start += 50) {
    size_t count = std::min<size_t>(50, text.size() - start);
    fputs("string ", memory.stream());
    ASSERT_EQ(writeEscapedText(memory.stream(), text.data() + start, count), 1);
    fputc('\n', memory.stream());
  }
  fputs("cells ", memory.stream());
  // Only the first 255 cells are written, 0x00 to 0xFE.
  ASSERT_EQ(writeCellsAsDots(memory.stream(), cells.data(), 255), 1);
  fputc('\n', memory.stream());

  ReadOutcome outcome = read(memory.text());
  EXPECT_EQ(outcome.log, "");
  std::string joined;
  // The last record holds the cells, so the loop stops one short of it. Adding 1 to the index,
  // rather than subtracting from the size, keeps the unsigned comparison right when there are no
  // records.
  for (size_t index = 0; index + 1 < outcome.records.size(); index += 1) joined += outcome.records[index];
  EXPECT_EQ(joined, utf8(text.data(), text.size()));
  ASSERT_FALSE(outcome.records.empty());
  // Two hex digits for each cell and a comma between neighbours: 255 * 3 - 1 = 764 characters.
  EXPECT_EQ(outcome.records.back().size(), 255u * 3 - 1);
  EXPECT_EQ(outcome.records.back().substr(0, 12), "00,01,02,03,");
}

TEST_F(DataFileWriterTest, ReportsFailedWrites) {
  FILE *full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // Writes to /dev/full fail for lack of space. Without buffering, the failure reaches the very
  // call that writes, instead of waiting for a later flush. The mode must be set before anything
  // is written.
  setvbuf(full, nullptr, _IONBF, 0);
  const Character characters[] = {'a', ' ', 0x1F600};
  const unsigned char cells[] = {0x01, 0x00};
  StderrCapture capture;
  EXPECT_EQ(writeHexEscape(full, 0x41), 0);
  EXPECT_EQ(writeEscapedText(full, characters, 3), 0);
  EXPECT_EQ(writeCellsAsDots(full, cells, 2), 0);
  EXPECT_EQ(writeCellDots(full, 0), 0);
  EXPECT_EQ(writeTextAsUtf8(full, characters, 3), 0);
  capture.take();
  fclose(full);
}

}  // namespace
