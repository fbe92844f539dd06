/*
 * Exercises descriptor monitors and asynchronous reads and writes against real pipes and sockets,
 * while time comes from the fixture's clock. A typical test registers a callback together with a
 * pointer to a local record, puts bytes into the descriptor, runs the loop through
 * waitMilliseconds or waitUntil, and then compares what the record gathered. The record is shared
 * between test and callback, so it must live as long as the request can still be called. Requests
 * that do not end by themselves are therefore cancelled through their handle before the test
 * returns.
 */
#include "core/loop/io.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/loop/alarm.h"
#include "core/loop/descriptor_poll.h"
#include "core/loop/request.h"
#include "core/loop/wait.h"
#include "tests/support/captured_stream.h"
#include "tests/support/wait_fixture.h"

namespace {

// Owns both ends of a pipe. The value -1 marks an end that is already closed; whoever closes one
// early must store it, or the destructor would close a number that may belong to another file by
// then.
struct Pipe {
  int readEnd = -1;
  int writeEnd = -1;
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    readEnd = ends[0];
    writeEnd = ends[1];
  }
  ~Pipe() {
    if (readEnd >= 0) close(readEnd);
    if (writeEnd >= 0) close(writeEnd);
  }
  void put(const std::string &text) const {
    // The texts are short enough for an empty pipe to take them whole. A failed assertion here
    // returns from put only, not from the calling test.
    ASSERT_EQ(write(writeEnd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeWriteEnd() {
    close(writeEnd);
    writeEnd = -1;
  }
};

using EventLoopIoMonitor = WaitFixture;
using EventLoopIoTransfer = WaitFixture;

// The tests fill this by position, so the field order matters: a fourth value of 0 sets keep. The
// callback returns keep, where 1 leaves the monitor installed and 0 ends it.
struct MonitorCalls {
  std::string name;
  std::vector<std::string> *log;
  int fd;
  int keep = 1;
  RequestHandle *cancelInCallback = nullptr;
};

// Takes a single byte per call, so a descriptor with more input stays ready and the number of log
// entries equals the number of calls.
int readOneByte(const MonitorNotice *notice) {
  auto *calls = static_cast<MonitorCalls *>(notice->data);
  char byte;
  EXPECT_EQ(read(calls->fd, &byte, 1), 1);
  EXPECT_EQ(notice->error, 0);
  calls->log->push_back(calls->name + ":" + byte);
  // Cancelling comes before the return, so the loop gets the value of keep for a monitor that is
  // already gone.
  if (calls->cancelInCallback) cancelHandle(calls->cancelInCallback);
  return calls->keep;
}

TEST_F(EventLoopIoMonitor, ReadyInputIsServedOnePerPass) {
  Pipe pipe;
  std::vector<std::string> log;
  MonitorCalls calls = {"in", &log, pipe.readEnd};
  RequestHandle *handle = nullptr;
  ASSERT_TRUE(watchFileInput(&handle, pipe.readEnd, readOneByte, &calls));
  pipe.put("abc");

  // The lambda captures nothing, since it has to convert to a plain function pointer; the log
  // reaches it through the data argument.
  auto twoSeen = [](void *data) {
    return static_cast<int>(static_cast<std::vector<std::string> *>(data)->size() >= 2);
  };
  // The condition is tested between passes, and a pass serves one byte, so the wait stops with c
  // still in the pipe. Input that is ready costs no clock time.
  EXPECT_EQ(waitUntil(100, twoSeen, &log), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"in:a", "in:b"}));
  EXPECT_EQ(elapsedMilliseconds(), 0);

  // The third byte is served first and the rest of the wait is slept, so the clock ends at exactly
  // 20.
  waitMilliseconds(20);
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(elapsedMilliseconds(), 20);
  cancelHandle(handle);
  // With the monitor cancelled, d stays in the pipe and the log keeps its three entries.
  pipe.put("d");
  waitMilliseconds(5);
  EXPECT_EQ(log.size(), 3u);
}

TEST_F(EventLoopIoMonitor, NewestMonitorShadowsOlderOnes) {
  Pipe pipe;
  std::vector<std::string> log;
  MonitorCalls older = {"older", &log, pipe.readEnd};
  // The last value makes this monitor end after one call. It is registered second and so gets x;
  // once it is gone, the older one becomes visible again and reads y and z.
  MonitorCalls newer = {"newer", &log, pipe.readEnd, 0};
  RequestHandle *olderHandle = nullptr;
  ASSERT_TRUE(watchFileInput(&olderHandle, pipe.readEnd, readOneByte, &older));
  ASSERT_TRUE(watchFileInput(nullptr, pipe.readEnd, readOneByte, &newer));
  pipe.put("xyz");
  waitMilliseconds(5);
  EXPECT_EQ(log, (std::vector<std::string>{"newer:x", "older:y", "older:z"}));
  cancelHandle(olderHandle);
}

TEST_F(EventLoopIoMonitor, CancelInsideOwnCallbackEndsItWhateverItReturns) {
  Pipe pipe;
  std::vector<std::string> log;
  MonitorCalls calls = {"self", &log, pipe.readEnd};
  // The handle is stored in the record itself, which lets the callback cancel its own monitor.
  // Although keep is still 1, the byte 2 is never read.
  ASSERT_TRUE(watchFileInput(&calls.cancelInCallback, pipe.readEnd, readOneByte, &calls));
  pipe.put("12");
  waitMilliseconds(5);
  EXPECT_EQ(log, std::vector<std::string>{"self:1"});
}

TEST_F(EventLoopIoMonitor, MonitorWithoutCallbackEndsAtFirstReadiness) {
  Pipe pipe;
  RequestHandle *handle = nullptr;
  // The handle outlives the request: after the first readiness the lookup gives null, yet the
  // handle itself still has to be released by cancelHandle.
  ASSERT_TRUE(watchFileInput(&handle, pipe.readEnd, nullptr, nullptr));
  EXPECT_NE(getHandleElement(handle, anyRequestQueue()), nullptr);
  pipe.put("!");
  waitMilliseconds(1);
  EXPECT_EQ(getHandleElement(handle, anyRequestQueue()), nullptr);
  cancelHandle(handle);
}

TEST_F(EventLoopIoMonitor, ReadyDescriptorsAreServedInTurn) {
  Pipe first, second;
  std::vector<std::string> log;
  MonitorCalls a = {"a", &log, first.readEnd};
  MonitorCalls b = {"b", &log, second.readEnd};
  RequestHandle *handles[2] = {};
  ASSERT_TRUE(watchFileInput(&handles[0], first.readEnd, readOneByte, &a));
  ASSERT_TRUE(watchFileInput(&handles[1], second.readEnd, readOneByte, &b));
  first.put("123");
  second.put("45");
  // Two milliseconds suffice for five calls because passes with ready input do not sleep. The
  // descriptors alternate while both have bytes; after b has used up 45, a alone is left for the
  // last one.
  waitMilliseconds(2);
  EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:4", "a:2", "b:5", "a:3"}));
  for (RequestHandle *handle : handles) cancelHandle(handle);
}

// Returning 0 ends the monitor at its first call, so a descriptor that stays ready is still
// counted once.
int countReadiness(const MonitorNotice *notice) {
  *static_cast<int *>(notice->data) += 1;
  return 0;
}

TEST_F(EventLoopIoMonitor, OutputAndAlertReadiness) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  int writable = 0, alerted = 0;
  RequestHandle *alert = nullptr;
  // A fresh socket has room to write, so this fires at once and ends. No urgent data is ever sent,
  // so the alert monitor stays installed and must be cancelled before its socket is closed.
  ASSERT_TRUE(watchFileOutput(nullptr, sockets[0], countReadiness, &writable));
  ASSERT_TRUE(watchFileAlert(&alert, sockets[0], countReadiness, &alerted));
  waitMilliseconds(10);
  EXPECT_EQ(writable, 1);
  EXPECT_EQ(alerted, 0);
  cancelHandle(alert);
  close(sockets[0]);
  close(sockets[1]);
}

TEST_F(EventLoopIoMonitor, DescriptorsOutsideTheSetAreRefused) {
  // One value lies below the valid range, FD_SETSIZE is the first number an fd_set cannot hold,
  // and the last lies further beyond. Stderr is captured anew for each, so the message found must
  // name this descriptor.
  for (int fd : {-1, FD_SETSIZE, FD_SETSIZE + 5}) {
    CapturedStderr captured;
    RequestHandle *handle = nullptr;
    EXPECT_FALSE(watchFileInput(&handle, fd, countReadiness, nullptr));
    EXPECT_FALSE(watchFileOutput(&handle, fd, countReadiness, nullptr));
    EXPECT_FALSE(watchFileAlert(&handle, fd, countReadiness, nullptr));
    EXPECT_FALSE(readFileAsync(&handle, fd, 8, nullptr, nullptr));
    EXPECT_FALSE(writeFileAsync(&handle, fd, "x", 1, nullptr, nullptr));
    EXPECT_EQ(handle, nullptr);
    EXPECT_NE(captured.text().find("descriptor cannot be watched: " + std::to_string(fd)), std::string::npos);
  }
}

TEST_F(EventLoopIoMonitor, DescriptorClosedWhileWatchedIsLoggedNotFatal) {
  // Made first, so that its file does not take the closed descriptor's number.
  CapturedStderr captured;
  // A bare pipe is used here because both ends are closed by hand while the monitor is still
  // installed.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  int count = 0;
  RequestHandle *handle = nullptr;
  ASSERT_TRUE(watchFileInput(&handle, ends[0], countReadiness, &count));
  close(ends[0]);
  close(ends[1]);
  // The failing select must neither cut the wait short nor stop the clock from advancing: exactly
  // 3 ms pass and the callback is not run.
  waitMilliseconds(3);
  EXPECT_EQ(elapsedMilliseconds(), 3);
  EXPECT_NE(captured.text().find("select"), std::string::npos);
  EXPECT_EQ(count, 0);
  cancelHandle(handle);
}

TEST_F(EventLoopIoMonitor, ZeroTimeoutPollTestsOnceAndSleepsOneSlice) {
  Pipe pipe;
  DescriptorSet sets[DESCRIPTOR_SET_COUNT] = {};
  for (DescriptorSet &set : sets) FD_ZERO(&set.bits);
  FD_SET(pipe.readEnd, &sets[DESCRIPTOR_INPUT].bits);
  // As with select, the count is the highest descriptor plus one, not the number of descriptors in
  // the set.
  sets[DESCRIPTOR_INPUT].count = pipe.readEnd + 1;
  // A poll with no timeout that finds nothing still sleeps one slice of 1000 microseconds.
  EXPECT_EQ(dosDescriptorPoller.pollDescriptors(sets, 0), 0);
  EXPECT_EQ(clock().sleepCount(), 1u);
  EXPECT_EQ(clock().sleptMicroseconds(), 1000);

  pipe.put("r");
  // The sets are passed again without being refilled, so the empty-handed poll above must have
  // left the input bit in place. Ready input is reported without a sleep, and the sleep count
  // remains 1.
  EXPECT_EQ(dosDescriptorPoller.pollDescriptors(sets, 50), 1);
  EXPECT_TRUE(FD_ISSET(pipe.readEnd, &sets[DESCRIPTOR_INPUT].bits));
  EXPECT_EQ(clock().sleepCount(), 1u);
}

// The vectors grow together, one entry per call, so the same index describes the same call in
// each. The callback reports consume as the number of bytes it used, whatever it was offered.
struct InputCalls {
  std::vector<std::string> chunks;
  std::vector<uint8_t> flags;
  std::vector<int> errors;
  size_t consume = 0;
};

size_t recordInput(const InputNotice *notice) {
  auto *calls = static_cast<InputCalls *>(notice->data);
  // The length is passed explicitly because the bytes are not a terminated string, and they are
  // copied so that the test can compare them after the wait.
  calls->chunks.emplace_back(static_cast<const char *>(notice->buffer), notice->length);
  calls->flags.push_back(notice->flags);
  calls->errors.push_back(notice->error);
  return calls->consume;
}

TEST_F(EventLoopIoTransfer, UnconsumedBytesAreOfferedAgainWithoutARead) {
  Pipe pipe;
  InputCalls calls;
  calls.consume = 3;
  RequestHandle *handle = nullptr;
  // Of the 12 bytes, the first call gets the 10 that fit and consumes 3. The remaining 7 are
  // offered next; A and B are missing from that chunk although there is room for them, which shows
  // that no read came in between.
  ASSERT_TRUE(readFileAsync(&handle, pipe.readEnd, 10, recordInput, &calls));
  pipe.put("0123456789AB");
  auto twoCalls = [](void *data) { return static_cast<int>(static_cast<InputCalls *>(data)->chunks.size() >= 2); };
  EXPECT_EQ(waitUntil(10, twoCalls, &calls), 1);
  EXPECT_EQ(calls.chunks, (std::vector<std::string>{"0123456789", "3456789"}));
  cancelHandle(handle);
}

TEST_F(EventLoopIoTransfer, FullBufferWithNothingConsumedEndsAsEndOfFile) {
  Pipe pipe;
  InputCalls calls;
  RequestHandle *handle = nullptr;
  // Nothing is consumed, so after abcd the buffer of 4 has no room for another read. The same
  // bytes are offered once more, flagged as end of file, and the request ends with ef still in the
  // pipe.
  ASSERT_TRUE(readFileAsync(&handle, pipe.readEnd, 4, recordInput, &calls));
  pipe.put("abcdef");
  waitMilliseconds(5);
  EXPECT_EQ(calls.chunks, (std::vector<std::string>{"abcd", "abcd"}));
  EXPECT_EQ(calls.flags, (std::vector<uint8_t>{0, IO_END_OF_FILE}));
  EXPECT_EQ(getHandleElement(handle, anyRequestQueue()), nullptr);
  // The request has already ended, so only the handle is left to release.
  freeHandle(handle);
}

TEST_F(EventLoopIoTransfer, PeerClosingMidReadEndsTheTransfer) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  InputCalls calls;
  // The first call leaves hey unconsumed. When the peer closes, those three bytes come again with
  // the end flag, so a callback can tell a final remainder from an ordinary chunk.
  ASSERT_TRUE(readFileAsync(nullptr, sockets[0], 16, recordInput, &calls));
  ASSERT_EQ(write(sockets[1], "hey", 3), 3);
  close(sockets[1]);
  waitMilliseconds(5);
  EXPECT_EQ(calls.chunks, (std::vector<std::string>{"hey", "hey"}));
  EXPECT_EQ(calls.flags, (std::vector<uint8_t>{0, IO_END_OF_FILE}));
  close(sockets[0]);
}

TEST_F(EventLoopIoTransfer, OverstatedConsumedCountIsClamped) {
  Pipe pipe;
  InputCalls calls;
  // Far more than the buffer of 8 can hold. The count is cut to the 3 bytes offered, so the next
  // chunk begins cleanly with de.
  calls.consume = 1000;
  RequestHandle *handle = nullptr;
  ASSERT_TRUE(readFileAsync(&handle, pipe.readEnd, 8, recordInput, &calls));
  pipe.put("abc");
  waitMilliseconds(2);
  pipe.put("de");
  waitMilliseconds(2);
  EXPECT_EQ(calls.chunks, (std::vector<std::string>{"abc", "de"}));
  cancelHandle(handle);
}

TEST_F(EventLoopIoTransfer, ReadErrorReachesTheCallbackAndEndsTheTransfer) {
  // A directory can be opened for reading, but read on it fails with EISDIR, which gives a
  // dependable read error. Exactly one recorded call shows that the transfer does not retry.
  int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  InputCalls calls;
  ASSERT_TRUE(readFileAsync(nullptr, directory, 8, recordInput, &calls));
  waitMilliseconds(5);
  ASSERT_EQ(calls.errors.size(), 1u);
  EXPECT_EQ(calls.errors[0], EISDIR);
  close(directory);
}

struct Drain {
  int fd;
  std::string received;
};

int drainPipe(const MonitorNotice *notice) {
  auto *drain = static_cast<Drain *>(notice->data);
  // Smaller than the pipe used with it, so room for the writer opens up bit by bit.
  char buffer[1500];
  ssize_t count = read(drain->fd, buffer, sizeof(buffer));
  if (count > 0) drain->received.append(buffer, static_cast<size_t>(count));
  return 1;
}

// The error starts at -1, so a later 0 proves that the callback stored it.
struct OutputCalls {
  int calls = 0;
  size_t size = 0;
  int error = -1;
};

void recordOutput(const OutputNotice *notice) {
  auto *calls = static_cast<OutputCalls *>(notice->data);
  calls->calls += 1;
  calls->size = notice->size;
  calls->error = notice->error;
}

TEST_F(EventLoopIoTransfer, WriteTakenInPiecesCallsBackOnceAtTheEnd) {
  Pipe pipe;
  // With a pipe of 4096 bytes, a text of at least 10000 needs three writes or more. The descriptor
  // must not block, since writer and reader run in the same thread and a blocked write would keep
  // the reader from ever making room.
  ASSERT_GE(fcntl(pipe.writeEnd, F_SETPIPE_SZ, 4096), 4096);
  ASSERT_EQ(fcntl(pipe.writeEnd, F_SETFL, O_NONBLOCK), 0);
  std::string text;
  // Running numbers make the text differ from place to place, so a lost, repeated or swapped piece
  // would show in the comparison.
  for (int index = 0; text.size() < 10000; index += 1) text += std::to_string(index) + ",";

  OutputCalls output;
  Drain drain = {pipe.readEnd, {}};
  RequestHandle *reader = nullptr;
  ASSERT_TRUE(writeFileAsync(nullptr, pipe.writeEnd, text.data(), text.size(), recordOutput, &output));
  ASSERT_TRUE(watchFileInput(&reader, pipe.readEnd, drainPipe, &drain));
  auto done = [](void *data) { return static_cast<int>(static_cast<OutputCalls *>(data)->calls > 0); };
  EXPECT_EQ(waitUntil(100, done, &output), 1);
  // The write is complete once the pipe has taken the last bytes, which may be before they are
  // drained. The extra wait lets the reader finish and would also reveal a second callback.
  waitMilliseconds(5);
  EXPECT_EQ(output.calls, 1);
  EXPECT_EQ(output.size, text.size());
  EXPECT_EQ(output.error, 0);
  EXPECT_EQ(drain.received, text);
  cancelHandle(reader);
}

TEST_F(EventLoopIoTransfer, WritesToOneDescriptorRunInOrder) {
  Pipe pipe;
  OutputCalls first, second;
  ASSERT_TRUE(writeFileAsync(nullptr, pipe.writeEnd, "first,", 6, recordOutput, &first));
  ASSERT_TRUE(writeFileAsync(nullptr, pipe.writeEnd, "second", 6, recordOutput, &second));
  waitMilliseconds(3);
  // Zero-filled and longer than the 12 bytes expected, so the text is terminated for the string
  // comparison.
  char buffer[32] = {};
  ASSERT_EQ(read(pipe.readEnd, buffer, sizeof(buffer)), 12);
  EXPECT_STREQ(buffer, "first,second");
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1);
}

TEST_F(EventLoopIoTransfer, WriteToAClosedPeerFailsWithEpipe) {
  Pipe pipe;
  close(pipe.readEnd);
  pipe.readEnd = -1;
  OutputCalls output;
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. EPIPE
  // can reach the callback only while that signal is ignored, blocked or handled.
  ASSERT_TRUE(writeFileAsync(nullptr, pipe.writeEnd, "lost", 4, recordOutput, &output));
  waitMilliseconds(3);
  EXPECT_EQ(output.calls, 1);
  EXPECT_EQ(output.error, EPIPE);
}

TEST_F(EventLoopIoTransfer, CancelledTransferIsNeverCalled) {
  Pipe pipe;
  InputCalls first, second;
  RequestHandle *handle = nullptr;
  ASSERT_TRUE(readFileAsync(&handle, pipe.readEnd, 4, recordInput, &first));
  // This transfer waits behind the first and moves up when that one is cancelled. It needs no
  // handle: ab fills its buffer of 2 and nothing is consumed, so it ends by itself after offering
  // ab again, which is why only chunk 0 is compared.
  ASSERT_TRUE(readFileAsync(nullptr, pipe.readEnd, 2, recordInput, &second));
  cancelHandle(handle);
  pipe.put("ab");
  waitMilliseconds(2);
  EXPECT_TRUE(first.chunks.empty());
  ASSERT_FALSE(second.chunks.empty());
  EXPECT_EQ(second.chunks[0], "ab");
}

}  // namespace
