// The SDP answer reader on arbitrary bytes: as a whole response PDU (its
// transaction taken from the bytes, so the header checks pass as often as
// not) and as bare attribute lists.
#include <cstddef>
#include <cstdint>
#include <span>

#include "io/bluetooth/sdp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  uint8_t channel = 0;
  findSdpRfcommChannel(bytes, &channel);

  if (size >= 3) {
    SdpResponsePiece piece;
    uint16_t transaction = uint16_t(data[1] << 8 | data[2]);
    if (parseSdpResponse(bytes, transaction, &piece)) {
      findSdpRfcommChannel(piece.attributeLists, &channel);
      if (piece.continuation.size() > sdpContinuationLimit) __builtin_trap();
    }
  }
  if (channel > 30) __builtin_trap();
  return 0;
}
