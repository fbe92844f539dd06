/*
 * Checks how SDP requests are built, how answers are parsed and how a whole exchange runs. Small
 * builders nest byte vectors into attribute lists and wrap those in a response, so that each test
 * can bend one part of a good answer. The first tests hand bytes straight to the parsing
 * functions. The last ones put answers into one end of a socket pair, let the client run on the
 * other end, and then look at its result, errno, messages and requests.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "io/bluetooth/sdp.h"
#include "tests/support/captured_stream.h"
#include "tests/support/wait_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A sequence element with a one-byte length.
Bytes sequence(const Bytes &contents) {
  // The length is cut to one byte, so the contents must stay within 255 bytes or the element would
  // lie about its size.
  Bytes bytes = {0x35, uint8_t(contents.size())};
  bytes.insert(bytes.end(), contents.begin(), contents.end());
  return bytes;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes &part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// L2CAP, then RFCOMM with the channel: a serial port's protocol descriptor list.
Bytes serialPortList(const Bytes &rfcommUuid, const Bytes &channel) {
  return sequence(join({sequence({0x19, 0x01, 0x00}), sequence(join({rfcommUuid, channel}))}));
}

// Two spellings of one UUID: the long form holds the same 3 in its first four value bytes,
// followed by a fixed tail. The "other base" case below changes the tail's last byte and must not
// match.
const Bytes rfcomm16 = {0x19, 0x00, 0x03};
const Bytes rfcomm128 = {0x1C, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x10, 0x00,
                         0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

// The attribute lists of an answer: one record per protocol descriptor list.
Bytes attributeLists(std::initializer_list<Bytes> lists) {
  Bytes records;
  for (const Bytes &list : lists) {
    // The three bytes name attribute 4, under which the protocol list is looked for; a record that
    // gives the same list under attribute 5 is expected to yield nothing.
    Bytes record = sequence(join({{0x09, 0x00, 0x04}, list}));
    records.insert(records.end(), record.begin(), record.end());
  }
  return sequence(records);
}

// Both lengths are worked out from the real contents, high byte first. With no lists and 16
// continuation bytes the parameters take 2 + 0 + 1 + 16 = 19 bytes, so the header ends in 0x00,
// 0x13.
Bytes response(uint16_t transaction, const Bytes &lists, const Bytes &continuation = {}) {
  Bytes parameters = {uint8_t(lists.size() >> 8), uint8_t(lists.size())};
  parameters.insert(parameters.end(), lists.begin(), lists.end());
  parameters.push_back(uint8_t(continuation.size()));
  parameters.insert(parameters.end(), continuation.begin(), continuation.end());
  Bytes pdu = {0x07, uint8_t(transaction >> 8), uint8_t(transaction), uint8_t(parameters.size() >> 8),
               uint8_t(parameters.size())};
  pdu.insert(pdu.end(), parameters.begin(), parameters.end());
  return pdu;
}

bool channelIn(const Bytes &lists, uint8_t *channel) { return findSdpRfcommChannel(lists, channel); }

TEST(BluetoothSdp, TheRequestSearchesTheSerialPortForItsProtocolList) {
  // The fifth byte counts what follows the header: 5 + 2 + 5 bytes of search terms and one for the
  // continuation length make 0x0D. Two continuation bytes raise it to 0x0F.
  EXPECT_EQ(makeSdpSearchRequest(1, {}), (Bytes{0x06, 0x00, 0x01, 0x00, 0x0D, 0x35, 0x03, 0x19, 0x11, 0x01, 0xFF, 0xFF,
                                                0x35, 0x03, 0x09, 0x00, 0x04, 0x00}));
  const Bytes continuation = {0xAA, 0xBB};
  EXPECT_EQ(makeSdpSearchRequest(0x0203, continuation),
            (Bytes{0x06, 0x02, 0x03, 0x00, 0x0F, 0x35, 0x03, 0x19, 0x11, 0x01,
                   0xFF, 0xFF, 0x35, 0x03, 0x09, 0x00, 0x04, 0x02, 0xAA, 0xBB}));
}

TEST(BluetoothSdp, FindsTheRfcommChannelInTheProtocolList) {
  struct Case {
    const char *name;
    Bytes lists;
    bool found;
    uint8_t channel;
  };
  // Channels 1 to 30 are accepted, so 0 and 31 mark the two edges. A record without a channel must
  // not stop the search, as "second record" shows, and an attribute that is not wanted must be
  // stepped over by its length.
  const Case cases[] = {
      {"16-bit", attributeLists({serialPortList(rfcomm16, {0x08, 0x05})}), true, 5},
      {"128-bit", attributeLists({serialPortList(rfcomm128, {0x08, 0x1E})}), true, 30},
      {"16-bit channel", attributeLists({serialPortList(rfcomm16, {0x09, 0x00, 0x02})}), true, 2},
      {"second record",
       attributeLists({sequence({sequence({0x19, 0x01, 0x00})}), serialPortList(rfcomm16, {0x08, 0x03})}), true, 3},
      {"alternatives",
       sequence({sequence(join({{0x09, 0x00, 0x04},
                                {0x3D, uint8_t(serialPortList(rfcomm16, {0x08, 0x07}).size())},
                                serialPortList(rfcomm16, {0x08, 0x07})}))}),
       true, 7},
      {"other attribute first",
       sequence(sequence(join({{0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x01, 0x09, 0x00, 0x04},
                               serialPortList(rfcomm16, {0x08, 0x09})}))),
       true, 9},
      {"channel 0", attributeLists({serialPortList(rfcomm16, {0x08, 0x00})}), false, 0},
      {"channel 31", attributeLists({serialPortList(rfcomm16, {0x08, 0x1F})}), false, 0},
      {"no channel", attributeLists({sequence(join({sequence({0x19, 0x01, 0x00}), sequence(rfcomm16)}))}), false, 0},
      {"signed channel", attributeLists({serialPortList(rfcomm16, {0x10, 0x05})}), false, 0},
      {"other base",
       attributeLists({serialPortList(
           {0x1C, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFC},
           {0x08, 0x05})}),
       false, 0},
      {"other attribute", sequence(sequence(join({{0x09, 0x00, 0x05}, serialPortList(rfcomm16, {0x08, 0x05})}))), false,
       0},
      {"empty", {}, false, 0},
      {"not a sequence", {0x08, 0x05}, false, 0},
      {"empty lists", {0x35, 0x00}, false, 0},
  };
  for (const Case &test : cases) {
    // Refused cases list 0 as their channel, so the comparison below also proves that a failed
    // search leaves the caller's value alone.
    uint8_t channel = 0;
    EXPECT_EQ(channelIn(test.lists, &channel), test.found) << test.name;
    EXPECT_EQ(channel, test.channel) << test.name;
  }
}

TEST(BluetoothSdp, LengthsBeyondTheBytesRefuseTheAnswer) {
  Bytes good = attributeLists({serialPortList(rfcomm16, {0x08, 0x05})});
  uint8_t channel = 0;
  ASSERT_TRUE(channelIn(good, &channel));

  // Every cut of a good answer is refused, never read past.
  for (size_t size = 0; size < good.size(); size += 1) {
    Bytes cut(good.begin(), good.begin() + size);
    // The spare capacity is given up so that a read past the cut would leave the allocation, where
    // a memory checker can notice it.
    cut.shrink_to_fit();
    EXPECT_FALSE(channelIn(cut, &channel)) << size;
  }

  // Lengths of every width that claim more than there is.
  const Bytes lying[] = {
      {0x35, 0x10, 0x35, 0x00},
      {0x36, 0xFF, 0xFF, 0x35, 0x00},
      {0x37, 0xFF, 0xFF, 0xFF, 0xFF, 0x35, 0x00},
      {0x35, 0x03, 0x35, 0x05, 0x09},
      {0x36, 0x00},
  };
  // The first row claims 16 bytes where two follow. In the fourth the outer length is right, but
  // the inner element claims five bytes with one left. The last ends in the middle of its own
  // two-byte length.
  for (const Bytes &bytes : lying) EXPECT_FALSE(channelIn(bytes, &channel));
}

TEST(BluetoothSdp, TheResponseIsCheckedAgainstItsOwnLengths) {
  const Bytes lists = attributeLists({serialPortList(rfcomm16, {0x08, 0x05})});
  SdpResponsePiece piece;

  const Bytes whole = response(7, lists);
  ASSERT_TRUE(parseSdpResponse(whole, 7, &piece));
  EXPECT_EQ(Bytes(piece.attributeLists.begin(), piece.attributeLists.end()), lists);
  EXPECT_TRUE(piece.continuation.empty());

  const Bytes continued = response(7, lists, {1, 2, 3});
  ASSERT_TRUE(parseSdpResponse(continued, 7, &piece));
  EXPECT_EQ(Bytes(piece.continuation.begin(), piece.continuation.end()), (Bytes{1, 2, 3}));
  // Sixteen continuation bytes are the most an answer may carry; the same answer with 17 is
  // refused below.
  EXPECT_TRUE(parseSdpResponse(response(7, {}, Bytes(16, 9)), 7, &piece));

  // An answer to another transaction is refused even though its bytes are well formed.
  EXPECT_FALSE(parseSdpResponse(response(8, lists), 7, &piece));
  EXPECT_FALSE(parseSdpResponse(response(7, {}, Bytes(17, 9)), 7, &piece));

  // A byte beyond the stated parameter length is refused too, so the length must match exactly and
  // not merely fit.
  Bytes longer = response(7, lists);
  longer.push_back(0);
  EXPECT_FALSE(parseSdpResponse(longer, 7, &piece));

  Bytes countTooLarge = response(7, lists);
  // Byte 6 is the low half of the list count, after the five header bytes. The lists take 21 bytes
  // and the continuation length one more, so a count of 23 reaches one byte past the end.
  countTooLarge[6] += 2;
  EXPECT_FALSE(parseSdpResponse(countTooLarge, 7, &piece));

  // One parameter byte cannot hold the two-byte list count, and the next answer stops short of its
  // five-byte header.
  Bytes shortParameters = {0x07, 0x00, 0x07, 0x00, 0x01, 0x00};
  EXPECT_FALSE(parseSdpResponse(shortParameters, 7, &piece));
  EXPECT_FALSE(parseSdpResponse(Bytes{0x07, 0x00, 0x07, 0x00}, 7, &piece));

  Bytes otherPdu = response(7, lists);
  otherPdu[0] = 0x05;
  EXPECT_FALSE(parseSdpResponse(otherPdu, 7, &piece));

  // An error answer also makes the parse fail, but its code is handed over, so a caller can tell
  // it from a malformed one.
  EXPECT_FALSE(parseSdpResponse(Bytes{0x01, 0x00, 0x07, 0x00, 0x02, 0x00, 0x03}, 7, &piece));
  EXPECT_EQ(piece.errorCode, 3);
}

// A server's end of an L2CAP link: packets, as over a socketpair of SOCK_SEQPACKET.
class BluetoothSdpConversation : public WaitFixture {
 protected:
  void SetUp() override {
    WaitFixture::SetUp();
    // Packet sockets keep each write apart, so one read gives one whole PDU. Non-blocking mode
    // lets requests() stop when the queue is empty.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair_), 0);
  }
  void TearDown() override {
    ::close(pair_[0]);
    ::close(pair_[1]);
    WaitFixture::TearDown();
  }

  int client() const { return pair_[0]; }
  void answer(const Bytes &pdu) const { ASSERT_EQ(::write(pair_[1], pdu.data(), pdu.size()), ssize_t(pdu.size())); }
  // Takes the queued requests away as it reads them, so a second call returns only what was sent
  // since.
  std::vector<Bytes> requests() const {
    std::vector<Bytes> packets;
    uint8_t buffer[512];
    ssize_t count;
    while ((count = ::read(pair_[1], buffer, sizeof(buffer))) > 0) packets.emplace_back(buffer, buffer + count);
    return packets;
  }

 private:
  // No descriptor has the value -1, so TearDown closes nothing of anyone else's if the pair could
  // not be made.
  int pair_[2] = {-1, -1};
};

// Both answers are queued before the client starts, so no server has to run beside it. The 21
// bytes of lists are split into 10 and 11, neither of which is a complete element. The second
// request must raise the transaction number and return the continuation bytes unchanged.
TEST_F(BluetoothSdpConversation, FollowsTheContinuationState) {
  const Bytes lists = attributeLists({serialPortList(rfcomm16, {0x08, 0x0C})});
  const size_t half = lists.size() / 2;
  answer(response(1, Bytes(lists.begin(), lists.begin() + half), {0x51, 0x52}));
  answer(response(2, Bytes(lists.begin() + half, lists.end())));

  uint8_t channel = 0;
  EXPECT_TRUE(askSdpSerialPortChannel(client(), 1000, &channel));
  EXPECT_EQ(channel, 12);
  std::vector<Bytes> sent = requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], makeSdpSearchRequest(1, {}));
  const Bytes continuation = {0x51, 0x52};
  EXPECT_EQ(sent[1], makeSdpSearchRequest(2, continuation));
}

// The silent case comes first, while nothing is queued. After that each call must use up exactly
// one answer, since a leftover would be taken for the next call's. Every call numbers its
// transactions from 1 again.
TEST_F(BluetoothSdpConversation, FailsOnSilenceABadAnswerOrAnEmptyContinuation) {
  CapturedStderr captured;
  uint8_t channel = 0;
  errno = 0;
  EXPECT_FALSE(askSdpSerialPortChannel(client(), 400, &channel));
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(elapsedMilliseconds(), 400);
  EXPECT_EQ(captured.take(), "SDP response error 110: Connection timed out.\n");

  answer({0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x02});
  errno = 0;
  EXPECT_FALSE(askSdpSerialPortChannel(client(), 400, &channel));
  EXPECT_EQ(errno, EPROTO);
  EXPECT_EQ(captured.take(), "SDP error response: 0x0002\n");

  // A server that continues without sending anything is not followed for ever.
  answer(response(1, {}, {0x01}));
  errno = 0;
  EXPECT_FALSE(askSdpSerialPortChannel(client(), 400, &channel));
  EXPECT_EQ(errno, EPROTO);
  EXPECT_EQ(captured.take(), "malformed SDP response\n");

  // A well-formed answer without a channel is a different failure from a malformed one: ENOENT
  // instead of EPROTO.
  answer(response(1, attributeLists({sequence({sequence({0x19, 0x01, 0x00})})})));
  errno = 0;
  EXPECT_FALSE(askSdpSerialPortChannel(client(), 400, &channel));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(channel, 0);
}

}  // namespace
