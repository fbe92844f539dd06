/*
 * Runs the line readers, the file and pipe helpers and the console functions against real files,
 * devices and a pseudo-terminal. The line tests write content to a scratch file, let a callback
 * collect what it is handed, and compare the lines and the result afterwards. With the plain
 * reader a line ends at its first NUL for the callback, while the counted reader keeps such bytes.
 * Two tests read an endless line under an address-space limit, and the console test forks because
 * it needs a session of its own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/counted_lines.h"
#include "core/file_descriptor.h"
#include "core/stream.h"
#include "tests/support/address_limit.h"
#include "tests/support/captured_stream.h"
#include "tests/support/scratch.h"

using namespace std::string_literals;

namespace {

// Passed to collectLine through the untyped data pointer. The default stopAfter is never reached,
// so reading goes on to the end.
struct Collected {
  std::vector<std::string> lines;
  std::size_t stopAfter = SIZE_MAX;
};

int collectLine(char *line, void *data) {
  auto *collected = static_cast<Collected *>(data);
  collected->lines.emplace_back(line);
  // Nonzero asks for more lines. The line is stored before the comparison, so with stopAfter 2 the
  // first call returns 1, the second returns 0, and both lines are kept.
  return collected->lines.size() < collected->stopAfter;
}

struct ReadResult {
  int result;
  std::vector<std::string> lines;
};

// The stream is closed and the lines are copied into the result before the scratch directory goes
// out of scope.
ReadResult readLinesOf(const std::string &content, std::size_t stopAfter = SIZE_MAX) {
  ScratchDirectory scratch;
  const std::string path = scratch.write("lines.txt", content);
  FILE *stream = std::fopen(path.c_str(), "r");
  Collected collected;
  collected.stopAfter = stopAfter;
  const int result = forEachLine(stream, collectLine, &collected);
  std::fclose(stream);
  return {result, collected.lines};
}

const std::string bom = "\xEF\xBB\xBF";

TEST(ForEachLine, OddEndings) {
  struct LineCase {
    const char *name;
    std::string content;
    std::vector<std::string> lines;
  };
  const LineCase cases[] = {
      {"empty file", "", {}},
      {"plain", "a\nb\n", {"a", "b"}},
      {"no final line feed", "a\nb", {"a", "b"}},
      {"carriage return and line feed", "a\r\nb\r\n", {"a", "b"}},
      {"lone carriage return stays", "a\rb\n", {"a\rb"}},
      {"empty lines", "\n\r\n\n", {"", "", ""}},
      {"byte-order mark on the first line only", bom + "a\n" + bom + "b\n", {"a", bom + "b"}},
      {"byte-order mark alone", bom, {""}},
      {"part of a byte-order mark",
       "\xEF\xBB"
       "a\n",
       {"\xEF\xBB"
        "a"}},
      {"NUL inside a line", "a\0b\nc\n"s, {"a", "c"}},
      {"NUL inside the last line", "a\nb\0c"s, {"a", "b"}},
      {"NUL at the start", "\0\nz\n"s, {"", "z"}},
  };
  // An empty file gives no line, but a byte-order mark alone gives one empty line. A failed read
  // would return 0, so each of these endings must count as a complete read.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult read = readLinesOf(c.content);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(read.lines, c.lines);
  }
}

TEST(ForEachLine, LinesAroundAndFarBeyondTheBufferSize) {
  // The first buffer holds 127 bytes of a line; these lengths straddle each doubling.
  for (std::size_t length : {126u, 127u, 128u, 129u, 254u, 255u, 256u, 100000u}) {
    SCOPED_TRACE(length);
    const std::string line(length, 'x');
    EXPECT_EQ(readLinesOf(line + "\nnext\n").lines, (std::vector<std::string>{line, "next"}));
    EXPECT_EQ(readLinesOf(line + "\r\nnext").lines, (std::vector<std::string>{line, "next"}));
    EXPECT_EQ(readLinesOf(line).lines, std::vector<std::string>{line});

    // A NUL far into a long line cuts what the handler sees, never the next line.
    std::string withNul = line + "tail";
    // For length 126 the NUL lands at index 125: the handler sees 125 characters, and the 4 bytes
    // of the tail must still be skipped up to the line feed.
    withNul[length - 1] = 0;
    EXPECT_EQ(readLinesOf(withNul + "\nnext\n").lines, (std::vector<std::string>{line.substr(0, length - 1), "next"}));
  }
}

TEST(ForEachLine, HandlerStopsTheReadingAndTheFileStillCountsAsRead) {
  const ReadResult read = readLinesOf("a\nb\nc\n", 2);
  EXPECT_EQ(read.result, 1);
  EXPECT_EQ(read.lines, (std::vector<std::string>{"a", "b"}));
}

TEST(ForEachLine, StreamErrorFails) {
  ScratchDirectory scratch;
  // A stream opened only for writing makes the first read fail, which must be told apart from an
  // empty file.
  FILE *stream = std::fopen(scratch.write("out", "a\n").c_str(), "w");
  Collected collected;
  CapturedStderr captured;
  EXPECT_EQ(forEachLine(stream, collectLine, &collected), 0);
  EXPECT_NE(captured.take().find("read error"), std::string::npos);
  EXPECT_TRUE(collected.lines.empty());
  std::fclose(stream);
}

TEST(ForEachLine, LineTooLongToHoldIsAFailureNotTheEnd) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#else
  // /dev/zero is one endless line of NUL bytes: the buffer grows until memory
  // runs out, and that must not read as a complete file.
  const int status = runUnderAddressLimit(64u << 20, [] {
    FILE *zeros = std::fopen("/dev/zero", "r");
    Collected collected;
    const int result = forEachLine(zeros, collectLine, &collected);
    // The value returned here is checked below as the exit status, so 0 stands for the expected
    // outcome: a failure result and no line handed to the handler.
    return result == 0 && collected.lines.empty() ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

struct CountedRead {
  LinesEnd end;
  std::vector<std::string> lines;
};

int collectCountedLine(char *line, size_t length, void *data) {
  // Building the string from pointer and length keeps NUL bytes that a plain C string conversion
  // would cut off.
  static_cast<std::vector<std::string> *>(data)->emplace_back(line, length);
  return 1;
}

// Takes an open stream so that a device such as /dev/zero can be read in the same way as a scratch
// file. The caller closes the stream.
CountedRead readCountedLinesOf(FILE *stream, std::size_t limit) {
  CountedRead read;
  read.end = forEachCountedLine(stream, limit, collectCountedLine, &read.lines);
  return read;
}

CountedRead readCountedLinesOf(const std::string &content, std::size_t limit) {
  ScratchDirectory scratch;
  FILE *stream = std::fopen(scratch.write("lines.txt", content).c_str(), "r");
  CountedRead read = readCountedLinesOf(stream, limit);
  std::fclose(stream);
  return read;
}

TEST(ForEachCountedLine, KeepsNulBytesAndTheLengthOfEachLine) {
  struct LineCase {
    const char *name;
    std::string content;
    std::vector<std::string> lines;
  };
  // 601 bytes with the NUL at index 300, so the buffer has to grow both before and after the NUL
  // is stored.
  const std::string longNul = std::string(300, 'x') + '\0' + std::string(300, 'y');
  const LineCase cases[] = {
      {"NUL inside a line", "hello\0world\nnext\n"s, {"hello\0world"s, "next"}},
      {"NUL at both ends of the last line", "\0a\0"s, {"\0a\0"s}},
      {"only NUL bytes", "\0\0\r\n\0"s, {"\0\0"s, "\0"s}},
      {"NUL beyond the first buffers", longNul + "\n" + longNul, {longNul, longNul}},
      {"byte-order mark before a NUL", bom + "\0z\n"s, {"\0z"s}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const CountedRead read = readCountedLinesOf(c.content, SIZE_MAX);
    EXPECT_EQ(read.end, LinesEnd::read);
    EXPECT_EQ(read.lines, c.lines);
  }
}

TEST(ForEachCountedLine, LineLongerThanTheLimitEndsTheReadingBeforeIt) {
  // The limit counts the bytes before the line feed, a carriage return too.
  struct LimitCase {
    std::string content;
    std::size_t limit;
    LinesEnd end;
    std::vector<std::string> lines;
  };
  const std::string full(1000, 'a');
  // With the carriage return, the 1000 letters make 1001 bytes and exceed a limit of 1000. A limit
  // of 0 still lets empty lines through and stops at the x. The last text has 31 + 96 = 127 bytes,
  // exactly its limit. Lines delivered before the long one are kept.
  const LimitCase cases[] = {
      {"ab\n" + full + "\nc\n", 1000, LinesEnd::read, {"ab", full, "c"}},
      {"ab\n" + full + "\nc\n", 999, LinesEnd::tooLong, {"ab"}},
      {"ab\n" + full, 1000, LinesEnd::read, {"ab", full}},
      {"ab\n" + full, 999, LinesEnd::tooLong, {"ab"}},
      {full + "\r\n", 1000, LinesEnd::tooLong, {}},
      {"\n\nx\n", 0, LinesEnd::tooLong, {"", ""}},
      {"127 bytes fill the first buffer" + std::string(96, '.') + "\n",
       127,
       LinesEnd::read,
       {"127 bytes fill the first buffer" + std::string(96, '.')}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.content.size());
    SCOPED_TRACE(c.limit);
    const CountedRead read = readCountedLinesOf(c.content, c.limit);
    EXPECT_EQ(read.end, c.end);
    EXPECT_EQ(read.lines, c.lines);
  }
}

TEST(ForEachCountedLine, EndlessLineEndsAtTheLimitWithMemoryBoundedByIt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#else
  // 16 MB of headroom could never hold what /dev/zero offers, but holds the
  // limit's worth of it.
  const int status = runUnderAddressLimit(16u << 20, [] {
    FILE *zeros = std::fopen("/dev/zero", "r");
    // The limit is 4 MiB, a quarter of the headroom, so reaching it must give tooLong and not a
    // memory failure.
    const CountedRead read = readCountedLinesOf(zeros, 4u << 20);
    return read.end == LinesEnd::tooLong && read.lines.empty() ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(ReadTextLine, KeepsAndDoublesTheCallersBuffer) {
  ScratchDirectory scratch;
  const std::string longLine(1000, 'y');
  FILE *stream = std::fopen(scratch.write("t", "short\n" + longLine + "\nlast").c_str(), "r");

  // A null buffer with size 0 leaves the first allocation to the reader. The same pair is then
  // passed to each call, which may replace the buffer, so no older copy of the pointer may be
  // used.
  char *buffer = nullptr;
  size_t size = 0;
  ASSERT_EQ(readTextLine(stream, &buffer, &size), 1);
  EXPECT_STREQ(buffer, "short");
  EXPECT_EQ(size, 128u);

  ASSERT_EQ(readTextLine(stream, &buffer, &size), 1);
  EXPECT_EQ(buffer, longLine);
  // 1000 characters and the terminator need 1001 bytes. Doubling from 128 gives 256, 512 and then
  // 1024, the first size that fits.
  EXPECT_EQ(size, 1024u);

  ASSERT_EQ(readTextLine(stream, &buffer, &size), 1);
  EXPECT_STREQ(buffer, "last");
  // A short line after a long one must not shrink the buffer.
  EXPECT_EQ(size, 1024u);

  // The end is reported as 0 however often it is asked for. The buffer still belongs to the
  // caller, who frees it once after the last call.
  EXPECT_EQ(readTextLine(stream, &buffer, &size), 0);
  EXPECT_EQ(readTextLine(stream, &buffer, &size), 0);
  std::free(buffer);
  std::fclose(stream);
}

TEST(Streams, OpenFileMessagesDependOnOptionalAndTheCause) {
  ScratchDirectory scratch;
  const std::string missing = scratch.file("missing.ttb");
  struct OpenCase {
    std::string path;
    const char *mode;
    int optional;
    std::string message;  // empty: nothing on standard error
  };
  // The optional flag silences only a file that does not exist. Opening a directory for writing is
  // a different cause and is logged even with the flag set.
  const OpenCase cases[] = {
      {missing, "r", 1, ""},
      {missing, "r", 0, "cannot open file: " + missing + ": No such file or directory"},
      {scratch.path(), "w", 1, "cannot open file: " + scratch.path() + ": Is a directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    CapturedStderr captured;
    EXPECT_EQ(openFile(c.path.c_str(), c.mode, c.optional), nullptr);
    const std::string log = captured.take();
    if (c.message.empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
  }

  FILE *stream = openFile(scratch.write("present", "x\n").c_str(), "r", 0);
  ASSERT_NE(stream, nullptr);
  closeStream(&stream);
  EXPECT_EQ(stream, nullptr);
  // The first call set the pointer to null, so closing again must do nothing.
  closeStream(&stream);
}

TEST(Streams, PipeEndsInArgumentOrderAndFlushKeepsErrno) {
  int writeEnd = -1;
  int readEnd = -1;
  // The write end comes first here, the reverse of the order in which pipe() fills its array.
  ASSERT_EQ(makePipe(&writeEnd, &readEnd), 1);

  EXPECT_EQ(writeFileDescriptor(writeEnd, "ab", 2), 2);
  char received[2] = {};
  EXPECT_EQ(readFileDescriptor(readEnd, received, 2), 2);
  EXPECT_EQ(std::string(received, 2), "ab");
  // Writing to the read end has to fail, which shows that the two descriptors were not swapped.
  EXPECT_EQ(writeFileDescriptor(readEnd, "x", 1), -1);

  // fsync fails on a pipe; the caller must not see that.
  FILE *stream = fdopen(writeEnd, "w");
  // The stream now owns writeEnd, so the fclose below closes it and only readEnd needs its own
  // close. The line stays in the stream's buffer until the flush.
  std::fputs("line\n", stream);
  // A value that fsync does not set on a pipe, so a change by the flush would show.
  errno = ERANGE;
  flushStream(stream);
  EXPECT_EQ(errno, ERANGE);
  char flushed[5] = {};
  EXPECT_EQ(readFileDescriptor(readEnd, flushed, 5), 5);
  EXPECT_EQ(std::string(flushed, 5), "line\n");

  std::fclose(stream);
  close(readEnd);
}

TEST(Console, OpensTheControllingTerminalAndRetriesAfterAFailure) {
  // O_NOCTTY keeps the test process itself from gaining this terminal as its controlling one.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_NE(master, -1);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  // The child blocks on this pipe until the parent closes the write end, which acts as the signal
  // to exit.
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);

  const pid_t child = fork();
  if (child == 0) {
    // Without this the child would hold a write end itself, and its read below would never see the
    // end of the pipe.
    close(hold[1]);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDERR_FILENO);

    setsid();  // no controlling terminal until the slave is opened
    // This first attempt must fail. The later calls succeed only if that failure was not
    // remembered.
    if (getConsoleStream()) _exit(1);
    // On Linux a session leader without a controlling terminal gains one by opening it without
    // O_NOCTTY. The descriptor stays open on purpose.
    if (open(terminal.c_str(), O_RDWR) == -1) _exit(2);
    if (!ringConsoleBell()) _exit(3);
    if (!writeConsole(reinterpret_cast<const unsigned char *>("ok"), 2)) _exit(4);

    // Keep the terminal open until the parent has read it.
    char ignored;
    (void)read(hold[0], &ignored, 1);
    // _exit skips the exit handlers and stream buffers copied from the parent. Each failing step
    // above has its own status, so the parent's check names the step.
    _exit(0);
  }
  close(hold[0]);

  std::string received;
  pollfd ready{master, POLLIN, 0};
  // The bell and the two letters make 3 bytes, which may arrive in pieces. A timeout of 10 seconds
  // or a failed read ends the loop, so the child's status can still be examined.
  while (received.size() < 3 && poll(&ready, 1, 10000) == 1) {
    char bytes[8];
    const ssize_t count = read(master, bytes, sizeof(bytes));
    if (count <= 0) break;
    received.append(bytes, count);
  }
  // Must come before waitpid: otherwise the child waits for this end to close while the parent
  // waits for the child.
  close(hold[1]);

  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(received, "\aok");
}

}  // namespace
