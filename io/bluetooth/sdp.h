#pragma once
// A small client of the Service Discovery Protocol, enough to find the
// RFCOMM channel of a device's serial port: one service search for the
// serial port class that asks for the protocol descriptor list, carried over
// an L2CAP connection to PSM 1. Everything the peer sends is bounded by the
// bytes that came and by the buffers here; a lying length refuses the answer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

constexpr uint16_t SDP_PSM = 0x0001;
constexpr uint16_t SDP_SERIAL_PORT_CLASS = 0x1101;
constexpr uint16_t SDP_PROTOCOL_DESCRIPTOR_LIST = 0x0004;
constexpr uint16_t SDP_RFCOMM_PROTOCOL = 0x0003;

constexpr uint8_t SDP_ERROR_RESPONSE = 0x01;
constexpr uint8_t SDP_SEARCH_ATTRIBUTE_REQUEST = 0x06;
constexpr uint8_t SDP_SEARCH_ATTRIBUTE_RESPONSE = 0x07;

// The continuation state the server may hand back: at most 16 bytes.
constexpr size_t sdpContinuationLimit = 16;
// How much of the attribute lists an answer may come to in all.
constexpr size_t sdpAnswerLimit = 0x10000;
// The largest response packet read.
constexpr size_t sdpPacketLimit = 4096;

// The request PDU for the serial port's protocol descriptor list.
std::vector<uint8_t> makeSdpSearchRequest(uint16_t transaction, std::span<const uint8_t> continuation);

// One response PDU, as received.
struct SdpResponsePiece {
  // The bytes of the attribute lists it carries (they point into the PDU).
  std::span<const uint8_t> attributeLists;
  // Empty when the answer is complete.
  std::span<const uint8_t> continuation;
  // Set by an error response.
  uint16_t errorCode;
};

// False when the PDU is not a well-formed answer to the transaction (an
// error response is well formed: it sets errorCode and gives false too).
bool parseSdpResponse(std::span<const uint8_t> pdu, uint16_t transaction, SdpResponsePiece *piece);

// The first RFCOMM channel (1 to 30) of a protocol descriptor list in the
// whole attribute lists of an answer.
bool findSdpRfcommChannel(std::span<const uint8_t> attributeLists, uint8_t *channel);

// Runs the search on a connected L2CAP (or other packet) descriptor within
// the time-out, waiting through the wait loop; errno set on failure.
bool askSdpSerialPortChannel(int fd, int timeout, uint8_t *channel);
