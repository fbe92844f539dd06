// The SDP conversation: the search request, then as many continued
// requests as the server's continuation state asks for, within one time-out.
#include <unistd.h>
#include <cerrno>

#include "core/log.h"
#include "core/loop/descriptor_io.h"
#include "core/timing.h"
#include "io/bluetooth/sdp.h"

namespace {

constexpr int bluetoothLog = LOG_CATEGORY(BLUETOOTH_IO);

void putBigEndian16(std::vector<uint8_t> &bytes, uint16_t value) {
  bytes.push_back(uint8_t(value >> 8));
  bytes.push_back(uint8_t(value));
}

// A sequence of one 16-bit element (a UUID or an attribute number).
void putSequenceOf16(std::vector<uint8_t> &bytes, uint8_t elementHeader, uint16_t value) {
  // Type 6 (sequence) in the upper five bits and size index 5 in the lower three: one length byte
  // follows.
  bytes.push_back(0x35);
  // The element's header byte and its two value bytes.
  bytes.push_back(3);
  bytes.push_back(elementHeader);
  putBigEndian16(bytes, value);
}

// One whole packet within the time left.
ssize_t receivePacket(int fd, uint8_t *buffer, size_t size, TimeSpan *period) {
  // Reads first and waits only when nothing is there. The period is shared by the whole
  // conversation, so each wait gets just what earlier packets left over.
  while (true) {
    ssize_t count = ::read(fd, buffer, size);
    if (count >= 0) return count;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return -1;

    int elapsed = 0;
    if (periodElapsed(period, &elapsed) || !awaitDescriptorInput(fd, period->length - elapsed)) {
      errno = ETIMEDOUT;
      return -1;
    }
  }
}

}  // namespace

std::vector<uint8_t> makeSdpSearchRequest(uint16_t transaction, std::span<const uint8_t> continuation) {
  std::vector<uint8_t> parameters;
  // Header 0x19 is type 3 (UUID) with size index 1, so two bytes; 0x09 below is type 1 (unsigned)
  // of the same size.
  putSequenceOf16(parameters, 0x19, SDP_SERIAL_PORT_CLASS);
  // The most attribute bytes the server may return in one response, here the field's maximum.
  putBigEndian16(parameters, 0xFFFF);
  putSequenceOf16(parameters, 0x09, SDP_PROTOCOL_DESCRIPTOR_LIST);
  // The first request has no continuation and ends with a single 0 byte; later ones return the
  // server's bytes unchanged.
  parameters.push_back(uint8_t(continuation.size()));
  parameters.insert(parameters.end(), continuation.begin(), continuation.end());

  std::vector<uint8_t> pdu = {SDP_SEARCH_ATTRIBUTE_REQUEST};
  putBigEndian16(pdu, transaction);
  // The length counts the parameters alone: 5 + 2 + 5 + 1 = 13 in a first request, whose PDU is
  // then 18 bytes.
  putBigEndian16(pdu, uint16_t(parameters.size()));
  pdu.insert(pdu.end(), parameters.begin(), parameters.end());
  return pdu;
}

bool askSdpSerialPortChannel(int fd, int timeout, uint8_t *channel) {
  TimeSpan period;
  beginPeriod(&period, timeout);

  std::vector<uint8_t> answer;
  std::vector<uint8_t> continuation;
  std::vector<uint8_t> packet(sdpPacketLimit);

  // A new number for each request, so a late answer to an earlier one is refused by the parser.
  for (uint16_t transaction = 1;; transaction += 1) {
    std::vector<uint8_t> request = makeSdpSearchRequest(transaction, continuation);
    logHexBytes(bluetoothLog, "SDP request", request.data(), request.size());
    if (writeDescriptorAll(fd, request.data(), request.size()) == -1) {
      logErrnoFailure("SDP request");
      return false;
    }

    ssize_t count = receivePacket(fd, packet.data(), packet.size(), &period);
    if (count == -1) {
      logErrnoFailure("SDP response");
      return false;
    }
    logHexBytes(bluetoothLog, "SDP response", packet.data(), count);

    SdpResponsePiece piece;
    // Only the bytes received are parsed; an empty read is too short for a header and ends as
    // EPROTO.
    if (!parseSdpResponse(std::span(packet.data(), size_t(count)), transaction, &piece)) {
      if (piece.errorCode) {
        logPrintf(LOG_WARNING, "SDP error response: 0x%04X", piece.errorCode);
      } else {
        logPrintf(LOG_WARNING, "malformed SDP response");
      }
      errno = EPROTO;
      return false;
    }

    // The subtraction cannot wrap, because this check keeps the answer within the limit in every
    // round.
    if (piece.attributeLists.size() > sdpAnswerLimit - answer.size()) {
      logPrintf(LOG_WARNING, "SDP answer too long");
      errno = EMSGSIZE;
      return false;
    }
    // Copied, since the piece points into the packet buffer that the next read overwrites.
    answer.insert(answer.end(), piece.attributeLists.begin(), piece.attributeLists.end());
    if (piece.continuation.empty()) break;
    // A server that keeps continuing without sending anything is not followed.
    if (piece.attributeLists.empty() || transaction == 0xFFFF) {
      logPrintf(LOG_WARNING, "malformed SDP response");
      errno = EPROTO;
      return false;
    }
    continuation.assign(piece.continuation.begin(), piece.continuation.end());
  }

  // Searched only when complete, because a data element may be split between two responses.
  if (findSdpRfcommChannel(answer, channel)) return true;
  logPrintf(bluetoothLog, "no serial port RFCOMM channel in the SDP answer");
  errno = ENOENT;
  return false;
}
