/*
 * Exercises the connection between a driver and its display: opening and closing, assembling
 * packets from bytes, pacing writes, queueing messages until they are acknowledged, and probing
 * for a device. An in-memory endpoint plays the device, so tests script its input, its errors and
 * its answers and then inspect what was written. One message at a time is outstanding; an
 * acknowledgement or a timeout lets the next waiting one out. The display record carries the
 * endpoint, write delay, queue, alarm and missing count between calls, so the steps within a test
 * build on each other.
 */
#include "drivers/braille/display_connection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/loop/wait.h"
#include "core/queue.h"
#include "drivers/braille/driver_base.h"
#include "io/generic/resource.h"
#include "tests/support/captured_stream.h"
#include "tests/support/memory_endpoint.h"
#include "tests/support/wait_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class DisplayConnection : public WaitFixture {
 protected:
  void SetUp() override {
    WaitFixture::SetUp();
    // The 500 is the acknowledgement timeout in milliseconds and the 3 is how many misses in a row
    // mark the display as failed.
    initializeBrailleDisplay(&display, 500, 3);
    display.endpoint = memory.endpoint();
  }
  void TearDown() override {
    // Stops a pending acknowledgement alarm before the wait fixture goes down and the display it
    // belongs to is destroyed.
    stopDisplayMessages(&display);
    WaitFixture::TearDown();
  }

  size_t read(size_t size = sizeof(buffer)) {
    // The null endpoint selects the display's own. The result is the packet length, or 0 with
    // errno set when no whole packet came.
    return readDisplayPacket(&display, nullptr, buffer, size, verifyPacket, nullptr);
  }

  // Packets of the tests: 0x10 alone; 0x20 and one byte; 0x30, a count and
  // that many bytes; 0x7E is framing and is dropped.
  static int verifyPacket(BrailleDisplay *, const unsigned char *bytes, size_t count, size_t *length, void *) {
    // The reader asks again after each byte, with count including the newest one, so the last byte
    // is the one to judge. An excluded byte is not counted, and the next arrives as a first byte
    // again.
    const unsigned char byte = bytes[count - 1];
    if (count == 1) {
      if (byte == 0x7E) return PACKET_VERIFIER_EXCLUDE;
      if (byte == 0x10) return PACKET_VERIFIER_INCLUDE;
      if (byte == 0x20) {
        *length = 2;
        return PACKET_VERIFIER_INCLUDE;
      }
      if (byte == 0x30) {
        *length = 2;
        return PACKET_VERIFIER_INCLUDE;
      }
      // No known verifier result, to reach the reader's branch for unimplemented ones.
      if (byte == 0x40) return 9;
      return PACKET_VERIFIER_INVALID;
    }
    // The count byte leaves out the two header bytes: 0x30 0x02 makes a packet of 4.
    if (bytes[0] == 0x30 && count == 2) *length = 2 + byte;
    if (bytes[0] == 0x30 && count > 2 && byte == 0x10) return PACKET_VERIFIER_INVALID;
    if (bytes[0] == 0x20 && byte >= 0x80) return PACKET_VERIFIER_INVALID;
    return PACKET_VERIFIER_INCLUDE;
  }

  BrailleDisplay display;
  MemoryEndpoint memory;
  unsigned char buffer[8];
};

TEST_F(DisplayConnection, OpensAndClosesTheNullResource) {
  BrailleDisplay null;
  initializeBrailleDisplay(&null, 500, 3);
  ResourceDescriptor descriptor;
  initializeResourceDescriptor(&descriptor);
  ASSERT_TRUE(openDisplayConnection(&null, "null:", &descriptor, nullptr));
  EXPECT_NE(null.endpoint, nullptr);
  closeDisplayConnection(&null, nullptr);
  EXPECT_EQ(null.endpoint, nullptr);
  // Closing a display that is already closed must do no harm.
  closeDisplayConnection(&null, nullptr);
}

int failInitialization(BrailleDisplay *) { return 0; }
bool endRan = false;
void endDisplay(BrailleDisplay *) { endRan = true; }

TEST_F(DisplayConnection, AFailedInitializationClosesWithoutTheEndStep) {
  BrailleDisplay null;
  initializeBrailleDisplay(&null, 500, 3);
  ResourceDescriptor descriptor;
  initializeResourceDescriptor(&descriptor);
  EXPECT_FALSE(openDisplayConnection(&null, "null:", &descriptor, failInitialization));
  EXPECT_EQ(null.endpoint, nullptr);

  CapturedStderr captured;
  EXPECT_FALSE(openDisplayConnection(&null, "nothing:here", &descriptor, nullptr));
  EXPECT_EQ(null.endpoint, nullptr);

  // The two failed opens must leave the display fit to be opened again.
  ASSERT_TRUE(openDisplayConnection(&null, "null:", &descriptor, nullptr));
  endRan = false;
  closeDisplayConnection(&null, endDisplay);
  EXPECT_TRUE(endRan);
}

TEST_F(DisplayConnection, ReadsOnePacketAtATime) {
  memory.send({0x7E, 0x10, 0x30, 0x02, 0xAA, 0xBB, 0x20, 0x01});
  EXPECT_EQ(read(), 1u);
  EXPECT_EQ(buffer[0], 0x10);
  EXPECT_EQ(read(), 4u);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x30, 0x02, 0xAA, 0xBB}));
  EXPECT_EQ(read(), 2u);
  EXPECT_EQ(read(), 0u);
  EXPECT_EQ(errno, EAGAIN);
}

TEST_F(DisplayConnection, BadInputIsLoggedWithItsLabel) {
  // The size is the room offered to the reader, lengths holds the expected result of each read,
  // and logged holds texts that must appear somewhere in the output.
  struct Case {
    Bytes input;
    size_t size;
    std::vector<size_t> lengths;
    std::vector<std::string> logged;
  };
  // A refused byte is tried again as the start of a packet: 0x90 cannot follow 0x20, nor can it
  // begin one, so it is logged as ignored and 0x10 is returned. In the truncated case the count 5
  // makes 7 bytes for 4 places, so three are discarded and the read gives 0.
  const Case cases[] = {
      // The third byte is refused: two bytes are short, the third starts anew.
      {{0x30, 0x05, 0x10}, 8, {1}, {"Short Packet: 30 05"}},
      {{0x20, 0x90, 0x10}, 8, {1}, {"Short Packet: 20", "Ignored Byte: 90"}},
      {{0x55, 0x10}, 8, {1}, {"Ignored Byte: 55"}},
      {{0x30, 0x04, 1, 2}, 8, {0}, {"Partial Packet: 30 04 01 02"}},
      {{0x30, 0x05, 1, 2, 3, 4, 5},
       4,
       {0},
       {"Truncated Packet: 30 05 01 02", "Discarded Byte: 03", "Discarded Byte: 05", "Partial Packet: 30 05 01 02"}},
      {{0x40, 0x10}, 8, {1}, {"unimplemented braille packet verifier result: 9", "Ignored Byte: 40"}},
  };
  for (const Case &entry : cases) {
    // Leftover bytes of one case would otherwise open the next case's packet.
    memory.input.clear();
    memory.send(entry.input);
    CapturedStderr captured;
    std::vector<size_t> lengths;
    for (size_t index = 0; index < entry.lengths.size(); index += 1) lengths.push_back(read(entry.size));
    EXPECT_EQ(lengths, entry.lengths);
    const std::string logged = captured.take();
    for (const std::string &line : entry.logged) {
      EXPECT_NE(logged.find(line), std::string::npos) << line << " not in:\n" << logged;
    }
  }
}

// The two bytes received before the error are logged and given up, and errno keeps the endpoint's
// error.
TEST_F(DisplayConnection, AFailingReadEndsThePacket) {
  memory.send({0x30, 0x04});
  memory.readError = EIO;
  CapturedStderr captured;
  EXPECT_EQ(read(), 0u);
  EXPECT_EQ(errno, EIO);
  EXPECT_NE(captured.take().find("Partial Packet: 30 04"), std::string::npos);
}

TEST_F(DisplayConnection, WritesAddTheirTransferTime) {
  MemoryEndpoint slow(960);
  display.endpoint = slow.endpoint();
  const Bytes packet = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_TRUE(writeDisplayPacket(&display, nullptr, packet.data(), packet.size()));
  // Ten bytes at 960 a second take about 10.4 ms, expected here as 11.
  EXPECT_EQ(display.writeDelay, 11u);
  EXPECT_EQ(slow.takeOutput(), packet);

  // Output to another endpoint is not the display's.
  EXPECT_TRUE(writeDisplayPacket(&display, memory.endpoint(), packet.data(), 2));
  EXPECT_EQ(display.writeDelay, 11u);

  slow.writeError = EIO;
  EXPECT_FALSE(writeDisplayPacket(&display, nullptr, packet.data(), 1));
  // The slow endpoint dies with this test body, before TearDown uses the display.
  display.endpoint = memory.endpoint();
}

bool send(BrailleDisplay *display, int type, Bytes bytes) {
  return sendDisplayMessage(display, nullptr, type, bytes.data(), bytes.size());
}

TEST_F(DisplayConnection, AWaitingMessageIsReplacedByANewerOfItsType) {
  EXPECT_TRUE(send(&display, 1, {0xA1}));
  EXPECT_NE(display.acknowledgementAlarm, nullptr);
  EXPECT_TRUE(send(&display, 1, {0xA2}));
  EXPECT_TRUE(send(&display, 2, {0xB1}));
  // The first message is already out, so its type has just 0xA2 waiting. 0xA3 takes that one's
  // place in the queue's content but goes behind 0xB1, leaving two.
  EXPECT_TRUE(send(&display, 1, {0xA3}));
  EXPECT_EQ(memory.takeOutput(), Bytes{0xA1});
  EXPECT_EQ(queueLength(display.messageQueue), 2);

  display.writeDelay = 40;
  EXPECT_TRUE(noteMessageAcknowledged(&display));
  EXPECT_EQ(display.writeDelay, 0u);
  EXPECT_EQ(memory.takeOutput(), Bytes{0xB1});
  EXPECT_TRUE(noteMessageAcknowledged(&display));
  EXPECT_EQ(memory.takeOutput(), Bytes{0xA3});
  EXPECT_NE(display.acknowledgementAlarm, nullptr);
  // With nothing left to send, the acknowledgement stops the alarm instead of restarting it.
  EXPECT_TRUE(noteMessageAcknowledged(&display));
  EXPECT_EQ(display.acknowledgementAlarm, nullptr);
  EXPECT_EQ(memory.takeOutput(), Bytes{});
}

TEST_F(DisplayConnection, MissingAcknowledgementsUpToTheLimit) {
  CapturedStderr captured;
  EXPECT_TRUE(send(&display, 1, {0x01}));
  EXPECT_TRUE(send(&display, 2, {0x02}));
  // One millisecond short of the timeout nothing is missing yet; two more pass it.
  waitMilliseconds(499);
  EXPECT_EQ(display.missingAcknowledgements, 0);
  waitMilliseconds(2);
  EXPECT_EQ(display.missingAcknowledgements, 1);
  // The next waiting one went out; the unanswered one is not repeated.
  EXPECT_EQ(memory.takeOutput(), (Bytes{0x01, 0x02}));
  EXPECT_NE(captured.take().find("missing braille message acknowledgement"), std::string::npos);

  // An acknowledgement in between starts the count again.
  EXPECT_TRUE(noteMessageAcknowledged(&display));
  EXPECT_EQ(display.missingAcknowledgements, 0);
  // Each timeout finds the queue empty and leaves the line idle, so the next message goes out at
  // once and is missed in turn. The third miss reaches the limit.
  for (int message = 0; message < 3; message += 1) {
    EXPECT_TRUE(send(&display, 1, {0x10}));
    waitMilliseconds(501);
  }
  EXPECT_EQ(display.missingAcknowledgements, 3);
  EXPECT_TRUE(display.failed);
  EXPECT_EQ(display.acknowledgementAlarm, nullptr);
  EXPECT_NE(captured.take().find("too many missing braille message acknowledgements"), std::string::npos);
}

TEST_F(DisplayConnection, AFailedWriteOfAQueuedMessageEmptiesTheQueue) {
  EXPECT_TRUE(send(&display, 1, {0x01}));
  EXPECT_TRUE(send(&display, 2, {0x02}));
  EXPECT_TRUE(send(&display, 3, {0x03}));
  memory.writeError = EIO;
  // The acknowledgement frees the line for 0x02, whose write fails; 0x03 is dropped along with it.
  EXPECT_FALSE(noteMessageAcknowledged(&display));
  EXPECT_EQ(display.acknowledgementAlarm, nullptr);
  EXPECT_EQ(queueLength(display.messageQueue), 0);

  // Idle again: the next message goes straight out.
  memory.writeError = 0;
  memory.takeOutput();
  EXPECT_TRUE(send(&display, 3, {0x04}));
  EXPECT_EQ(memory.takeOutput(), Bytes{0x04});

  // A first write that fails starts no alarm.
  EXPECT_TRUE(noteMessageAcknowledged(&display));
  memory.writeError = EIO;
  EXPECT_FALSE(send(&display, 3, {0x05}));
  EXPECT_EQ(display.acknowledgementAlarm, nullptr);
}

TEST_F(DisplayConnection, NoAlarmFiresAfterTheClose) {
  BrailleDisplay null;
  // A timeout of 100 ms and a limit of 1 mean that a single alarm surviving the close would show
  // as a failure within the 300 ms waited below.
  initializeBrailleDisplay(&null, 100, 1);
  ResourceDescriptor descriptor;
  initializeResourceDescriptor(&descriptor);
  ASSERT_TRUE(openDisplayConnection(&null, "null:", &descriptor, nullptr));
  MemoryEndpoint *peer = &memory;
  EXPECT_TRUE(sendDisplayMessage(&null, peer->endpoint(), 1, "a", 1));
  EXPECT_TRUE(sendDisplayMessage(&null, peer->endpoint(), 2, "b", 1));
  ASSERT_NE(null.acknowledgementAlarm, nullptr);
  closeDisplayConnection(&null, nullptr);
  EXPECT_EQ(null.acknowledgementAlarm, nullptr);
  EXPECT_EQ(null.messageQueue, nullptr);
  waitMilliseconds(300);
  EXPECT_FALSE(null.failed);
  EXPECT_EQ(null.missingAcknowledgements, 0);
}

// The probe of the tests: request 0x3F, answered by 0x3D n.
int probeRequests = 0;
int writeProbe(BrailleDisplay *display) {
  probeRequests += 1;
  const unsigned char request = 0x3F;
  return writeDisplayPacket(display, nullptr, &request, 1);
}
size_t readProbePacket(BrailleDisplay *display, void *buffer, size_t size) {
  // An answer beginning with 0x3D is two bytes long, 0x10 is a packet by itself, and any other
  // first byte is refused.
  return readDisplayPacket(
      display, nullptr, buffer, size,
      [](BrailleDisplay *, const unsigned char *bytes, size_t count, size_t *length, void *) {
        if (count == 1 && bytes[0] == 0x3D) *length = 2;
        // The lambda's result type is deduced, so the casts make it int, matching the verifier's
        // function type.
        return count == 1 && bytes[0] != 0x3D && bytes[0] != 0x10 ? int(PACKET_VERIFIER_INVALID)
                                                                  : int(PACKET_VERIFIER_INCLUDE);
      },
      nullptr);
}
// Shared by the tests and not reset by the fixture, so a test expecting an answer sets it before
// probing.
int responseResult = RESPONSE_DONE;
int handleProbeResponse(BrailleDisplay *, const unsigned char *packet, size_t length) {
  return packet[0] == 0x3D ? responseResult : RESPONSE_UNEXPECTED;
}

bool probe(BrailleDisplay *display, unsigned retryLimit) {
  unsigned char answer[4];
  // Each request gets 100 ms to be answered before the next goes out.
  return probeDisplay(display, retryLimit, nullptr, 100, writeProbe, readProbePacket, answer, sizeof(answer),
                      handleProbeResponse);
}

TEST_F(DisplayConnection, ASilentDisplayIsAskedRetryLimitPlusOneTimes) {
  probeRequests = 0;
  EXPECT_FALSE(probe(&display, 2));
  // Two retries follow the first request, and three silent waits of 100 ms give the 300 checked
  // below.
  EXPECT_EQ(probeRequests, 3);
  EXPECT_EQ(memory.takeOutput(), (Bytes{0x3F, 0x3F, 0x3F}));
  EXPECT_GE(elapsedMilliseconds(), 300);
}

TEST_F(DisplayConnection, TheAnswerToALaterRequestIsTaken) {
  probeRequests = 0;
  responseResult = RESPONSE_DONE;
  memory.answer = [](MemoryEndpoint &peer, const uint8_t *, size_t) {
    // Stays silent for two requests. At the third, 0x10 comes first: it is logged as unexpected
    // and reading goes on to the real answer without another request.
    if (peer.writes == 3) peer.send({0x10, 0x3D, 0x28});
  };
  CapturedStderr captured;
  EXPECT_TRUE(probe(&display, 2));
  EXPECT_EQ(probeRequests, 3);
  EXPECT_NE(captured.take().find("Unexpected Packet: 10"), std::string::npos);
}

TEST_F(DisplayConnection, AProbeEndsOnFailureOrAnUnknownResult) {
  memory.answer = [](MemoryEndpoint &peer, const uint8_t *, size_t) { peer.send({0x3D, 0x28}); };
  responseResult = RESPONSE_FAIL;
  EXPECT_FALSE(probe(&display, 2));
  // The device did answer, so the two retries still allowed are not used.
  EXPECT_EQ(memory.writes, 1u);

  responseResult = 7;
  CapturedStderr captured;
  EXPECT_FALSE(probe(&display, 2));
  EXPECT_NE(captured.take().find("unimplemented braille response result: 7"), std::string::npos);

  // A read that fails is no silence: no retry.
  memory.answer = nullptr;
  memory.readError = EIO;
  probeRequests = 0;
  EXPECT_FALSE(probe(&display, 2));
  EXPECT_EQ(probeRequests, 1);
}

}  // namespace
