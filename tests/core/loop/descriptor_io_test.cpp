/*
 * Checks timed reads, waits for readiness, complete writes and flag changes on real pipes, sockets
 * and pseudo-terminals. Timeouts are measured on the fixture's clock, so most elapsed times are
 * exact; the last tests use real time and allow some slack. Bytes that come late are written by an
 * alarm, and a full pipe is emptied by an input monitor. Both run only because the call under test
 * keeps the event loop going while it waits.
 */
#include "core/loop/descriptor_io.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "core/loop/alarm.h"
#include "core/loop/io.h"
#include "core/loop/wait.h"
#include "tests/support/captured_stream.h"
#include "tests/support/wait_fixture.h"

namespace {

// Both ends non-blocking, as the device layers keep theirs.
struct Channel {
  int ends[2] = {-1, -1};
  // In a pipe the first end reads and the second writes, which fits reader() and writer(). A
  // socket pair works both ways and is used the same way round.
  explicit Channel(bool socket = false) {
    if (socket) {
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
    } else {
      EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    }
  }
  // A test may already have closed an end: closeDescriptor leaves -1 behind and accepts -1 again.
  ~Channel() {
    closeDescriptor(&ends[0]);
    closeDescriptor(&ends[1]);
  }
  int reader() const { return ends[0]; }
  int writer() const { return ends[1]; }
  // The texts are short enough for the channel's buffer, so anything but a complete write is an
  // error in the setup.
  void put(const std::string &text) const {
    ASSERT_EQ(write(writer(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
};

struct LateWrite {
  int fd;
  std::string text;
};

// Called from within the read that is being tested, so the LateWrite must live until that read
// returns.
void writeLate(const AlarmNotice *notice) {
  auto *late = static_cast<LateWrite *>(notice->data);
  ASSERT_EQ(write(late->fd, late->text.data(), late->text.size()), static_cast<ssize_t>(late->text.size()));
}

using EventLoopDescriptorRead = WaitFixture;
using EventLoopDescriptorWrite = WaitFixture;

TEST_F(EventLoopDescriptorRead, NoFirstWaitOnAnIdleDescriptorGivesNothingAtOnce) {
  Channel channel;
  char buffer[4];
  CapturedStderr captured;
  // With no first timeout, an idle descriptor is an ordinary result: no bytes, no time spent and
  // no warning about missing input.
  EXPECT_EQ(readDescriptorTimed(channel.reader(), buffer, sizeof(buffer), 0, 0), 0);
  EXPECT_EQ(elapsedMilliseconds(), 0);
  EXPECT_EQ(captured.text(), "");
}

TEST_F(EventLoopDescriptorRead, NoFirstWaitStillSeesWaitingInput) {
  Channel channel;
  channel.put("ab");
  char buffer[2];
  EXPECT_TRUE(awaitDescriptorInput(channel.reader(), 0));
  EXPECT_EQ(readDescriptorTimed(channel.reader(), buffer, sizeof(buffer), 0, 0), 2);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  // EAGAIN tells that the time ran out, as opposed to a failed descriptor.
  EXPECT_FALSE(awaitDescriptorInput(channel.reader(), 0));
  EXPECT_EQ(errno, EAGAIN);
}

TEST_F(EventLoopDescriptorRead, MissingBytesAreLoggedWithTheirOffset) {
  struct Case {
    std::string arriving;
    int firstTimeout, nextTimeout;
    ssize_t expected;
    int64_t elapsed;
  };
  // With nothing there, the first timeout of 100 runs out at offset 0. With "xy" waiting, the
  // first timeout is met at once and the next one, 30, runs out at offset 2.
  for (const Case &test : {Case{"", 100, 10, 0, 100}, Case{"xy", 100, 30, 2, 30}}) {
    Channel channel;
    if (!test.arriving.empty()) channel.put(test.arriving);
    char buffer[4];
    CapturedStderr captured;
    int64_t start = elapsedMilliseconds();
    EXPECT_EQ(readDescriptorTimed(channel.reader(), buffer, sizeof(buffer), test.firstTimeout, test.nextTimeout),
              test.expected);
    EXPECT_EQ(elapsedMilliseconds() - start, test.elapsed);
    EXPECT_NE(captured.text().find("input byte missing at offset " + std::to_string(test.expected)), std::string::npos);
  }
}

TEST_F(EventLoopDescriptorRead, BytesArrivingWithinTheNextTimeoutAreCollected) {
  Channel channel;
  channel.put("12");
  LateWrite late = {channel.writer(), "34"};
  // The alarm at 40 falls within the 50 allowed between bytes. The read ends at 40, not 90,
  // because the buffer is then full.
  ASSERT_TRUE(addAlarmIn(nullptr, 40, writeLate, &late));
  char buffer[4];
  EXPECT_EQ(readDescriptorTimed(channel.reader(), buffer, sizeof(buffer), 0, 50), 4);
  EXPECT_EQ(std::string(buffer, 4), "1234");
  EXPECT_EQ(elapsedMilliseconds(), 40);
}

TEST_F(EventLoopDescriptorRead, NoNextWaitEndsWithEagain) {
  Channel channel;
  channel.put("1");
  char buffer[4];
  // Cleared so that the EAGAIN below must come from the read.
  errno = 0;
  EXPECT_EQ(readDescriptorTimed(channel.reader(), buffer, sizeof(buffer), 10, 0), 1);
  EXPECT_EQ(errno, EAGAIN);
}

TEST_F(EventLoopDescriptorRead, ClosedPeerEndsTheReadWithoutAWarning) {
  Channel channel(true);
  channel.put("ab");
  // The two bytes already sent stay readable after the close, and end of file follows them.
  closeDescriptor(&channel.ends[1]);
  char buffer[8];
  CapturedStderr captured;
  // The read must set errno to 0 at end of file, which lets callers tell it from a timeout with
  // its EAGAIN. The marker shows that the 0 was really written.
  errno = EDOM;
  EXPECT_EQ(readDescriptorTimed(channel.reader(), buffer, sizeof(buffer), 100, 100), 2);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(captured.text(), "");
  EXPECT_LT(elapsedMilliseconds(), 100);
}

struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct termios modes;
    tcgetattr(slave, &modes);
    cfmakeraw(&modes);
    // With VMIN and VTIME both 0, a raw terminal's read returns 0 at once when no input is there,
    // the same value that means end of file elsewhere.
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &modes);
  }
  ~Pty() {
    closeDescriptor(&master);
    closeDescriptor(&slave);
  }
};

TEST_F(EventLoopDescriptorRead, IdleRawTerminalIsNotTakenForEndOfFile) {
  Pty pty;
  ASSERT_EQ(write(pty.master, "ok", 2), 2);
  // Bytes written to the master pass through the terminal layer first, so wait until they can be
  // read on the other side.
  ASSERT_TRUE(awaitDescriptorInput(pty.slave, 50));
  char buffer[4];
  CapturedStderr captured;
  // After "ok" the terminal has nothing more to give. The read must go on waiting its 20
  // milliseconds and then report the missing byte instead of stopping as at end of file.
  EXPECT_EQ(readDescriptorTimed(pty.slave, buffer, sizeof(buffer), 50, 20), 2);
  EXPECT_NE(captured.text().find("input byte missing at offset 2"), std::string::npos);
}

TEST_F(EventLoopDescriptorRead, TerminalWhoseMasterClosedEndsTheRead) {
  Pty pty;
  closeDescriptor(&pty.master);
  char buffer[4];
  // A vanished master is a true end: the result is 0 bytes, well before the timeout of 1000.
  EXPECT_EQ(readDescriptorTimed(pty.slave, buffer, sizeof(buffer), 1000, 1000), 0);
  EXPECT_LT(elapsedMilliseconds(), 1000);
}

TEST_F(EventLoopDescriptorRead, ReadErrorIsLoggedAndGivesMinusOne) {
  // A directory opens without trouble but cannot be read with read(), which gives a dependable
  // read error.
  int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  char buffer[4];
  CapturedStderr captured;
  EXPECT_EQ(readDescriptorTimed(directory, buffer, sizeof(buffer), 10, 10), -1);
  EXPECT_NE(captured.text().find("read"), std::string::npos);
  closeDescriptor(&directory);
}

TEST_F(EventLoopDescriptorRead, BadDescriptorFailsAtOnce) {
  char buffer[4];
  CapturedStderr captured;
  EXPECT_FALSE(awaitDescriptorInput(-1, 0));
  EXPECT_FALSE(awaitDescriptorInput(-1, 100));
  // An fd_set holds descriptors below FD_SETSIZE, so this number is the first that cannot be
  // waited for.
  EXPECT_FALSE(awaitDescriptorOutput(FD_SETSIZE, 100));
  EXPECT_EQ(readDescriptorTimed(-1, buffer, sizeof(buffer), 100, 100), 0);
  EXPECT_EQ(elapsedMilliseconds(), 0);
}

struct Drain {
  int fd;
  std::string received;
};

// Takes up to 1024 bytes a call and returns 1 to stay registered for the rest.
int drainInput(const MonitorNotice *notice) {
  auto *drain = static_cast<Drain *>(notice->data);
  char buffer[1024];
  ssize_t count = read(drain->fd, buffer, sizeof(buffer));
  if (count > 0) drain->received.append(buffer, static_cast<size_t>(count));
  return 1;
}

TEST_F(EventLoopDescriptorWrite, BusyDescriptorIsWaitedForWhileTheLoopRuns) {
  Channel channel;
  // The text is several times larger than the shrunken pipe, so the write can finish only if the
  // loop runs the monitor in between.
  ASSERT_GE(fcntl(channel.writer(), F_SETPIPE_SZ, 4096), 4096);
  std::string text(20000, 'x');
  // Changing letters among the x's make lost or reordered pieces show up in the comparison.
  for (size_t index = 0; index < text.size(); index += 7) text[index] = static_cast<char>('a' + index % 26);
  Drain drain = {channel.reader(), {}};
  RequestHandle *reader = nullptr;
  ASSERT_TRUE(watchFileInput(&reader, channel.reader(), drainInput, &drain));
  EXPECT_EQ(writeDescriptorAll(channel.writer(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // The write returns once the last bytes are in the pipe; these passes let the monitor fetch
  // them.
  waitMilliseconds(5);
  EXPECT_EQ(drain.received, text);
  cancelHandle(reader);
}

TEST_F(EventLoopDescriptorWrite, ClosedPeerFailsWithEpipeNotSigpipe) {
  Channel channel;
  closeDescriptor(&channel.ends[0]);
  CapturedStderr captured;
  EXPECT_EQ(writeDescriptorAll(channel.writer(), "abc", 3), -1);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_NE(captured.text().find("Write"), std::string::npos);
  // Writing to a pipe without a reader raises SIGPIPE, which ends the process by default. It must
  // not be left pending either, or it would strike as soon as it was unblocked.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(EventLoopDescriptorFlags, BlockingCloseOnExecAndClose) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_TRUE(setDescriptorBlocking(ends[0], 0));
  EXPECT_TRUE(fcntl(ends[0], F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(setDescriptorBlocking(ends[0], 1));
  EXPECT_FALSE(fcntl(ends[0], F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(setDescriptorCloseOnExec(ends[1], 1));
  EXPECT_TRUE(fcntl(ends[1], F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(setDescriptorCloseOnExec(ends[1], 0));
  EXPECT_FALSE(fcntl(ends[1], F_GETFD) & FD_CLOEXEC);

  closeDescriptor(&ends[0]);
  EXPECT_EQ(ends[0], -1);
  // The second close meets the -1 stored by the first and must do nothing.
  closeDescriptor(&ends[0]);
  closeDescriptor(&ends[1]);

  CapturedStderr captured;
  int closed = -1;
  EXPECT_FALSE(changeDescriptorFlags(closed, 0, O_NONBLOCK));
  EXPECT_NE(captured.text().find("F_GETFL"), std::string::npos);
  EXPECT_FALSE(setDescriptorCloseOnExec(closed, 1));
}

class EventLoopDescriptorRealTime : public RealTimeWaitFixture {};

TEST_F(EventLoopDescriptorRealTime, ReadWaitsForBytesFromAnAlarm) {
  Channel channel;
  LateWrite late = {channel.writer(), "late"};
  ASSERT_TRUE(addAlarmIn(nullptr, 40, writeLate, &late));
  TimeStamp start;
  readMonotonicClock(&start);
  char buffer[4];
  EXPECT_EQ(readDescriptorTimed(channel.reader(), buffer, sizeof(buffer), 5000, 5000), 4);
  int elapsed = millisecondsSince(&start);
  // The alarm was added shortly before the clock was read, so slightly less than 40 may be
  // measured. The upper bound is loose for slow machines but stays below the timeout of 5000.
  EXPECT_GE(elapsed, 39);
  EXPECT_LT(elapsed, 3000);

  readMonotonicClock(&start);
  EXPECT_EQ(readDescriptorTimed(channel.reader(), buffer, sizeof(buffer), 60, 60), 0);
  elapsed = millisecondsSince(&start);
  EXPECT_GE(elapsed, 60);
  EXPECT_LT(elapsed, 3000);
}

}  // namespace
