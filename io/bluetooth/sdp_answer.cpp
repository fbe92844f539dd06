// Reading SDP answers: the response PDU around the attribute lists, then
// the data elements inside them, every length checked against what is left.
#include <cstring>
#include <optional>

#include "io/bluetooth/sdp.h"

namespace {

using Bytes = std::span<const uint8_t>;

enum ElementType : uint8_t {
  ELEMENT_NIL = 0,
  ELEMENT_UNSIGNED = 1,
  ELEMENT_UUID = 3,
  ELEMENT_SEQUENCE = 6,
  ELEMENT_ALTERNATIVE = 7,
};

struct Element {
  uint8_t type;
  Bytes value;
};

uint32_t bigEndian(Bytes bytes) {
  uint32_t value = 0;
  for (uint8_t byte : bytes) value = value << 8 | byte;
  return value;
}

// Takes one data element off the front of the bytes.
std::optional<Element> takeElement(Bytes &bytes) {
  if (bytes.empty()) return std::nullopt;
  uint8_t header = bytes[0];
  uint8_t type = header >> 3;
  uint8_t sizeIndex = header & 0x07;
  bytes = bytes.subspan(1);

  size_t length;
  if (sizeIndex <= 4) {
    length = type == ELEMENT_NIL ? 0 : size_t(1) << sizeIndex;
  } else {
    size_t lengthBytes = size_t(1) << (sizeIndex - 5);
    if (bytes.size() < lengthBytes) return std::nullopt;
    length = bigEndian(bytes.first(lengthBytes));
    bytes = bytes.subspan(lengthBytes);
  }

  if (length > bytes.size()) return std::nullopt;
  Element element = {type, bytes.first(length)};
  bytes = bytes.subspan(length);
  return element;
}

// A UUID of 16, 32 or 128 bits, the last on the Bluetooth base, as its 32-bit alias.
std::optional<uint32_t> uuidValue(const Element &element) {
  static constexpr uint8_t base[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
  if (element.type != ELEMENT_UUID) return std::nullopt;
  switch (element.value.size()) {
    case 2:
    case 4:
      return bigEndian(element.value);
    case 16:
      if (std::memcmp(element.value.data() + 4, base, sizeof(base)) != 0) return std::nullopt;
      return bigEndian(element.value.first(4));
    default:
      return std::nullopt;
  }
}

// One protocol descriptor: the protocol's UUID, then its parameters.
bool rfcommChannelOf(Bytes descriptor, uint8_t *channel) {
  std::optional<Element> protocol = takeElement(descriptor);
  if (!protocol || uuidValue(*protocol) != SDP_RFCOMM_PROTOCOL) return false;
  std::optional<Element> parameter = takeElement(descriptor);
  if (!parameter || parameter->type != ELEMENT_UNSIGNED || parameter->value.size() > 2) return false;
  uint32_t number = bigEndian(parameter->value);
  if (number < 1 || number > 30) return false;
  *channel = uint8_t(number);
  return true;
}

// A protocol descriptor list: a sequence of descriptors.
bool channelInList(Bytes list, uint8_t *channel) {
  while (!list.empty()) {
    std::optional<Element> descriptor = takeElement(list);
    if (!descriptor) return false;
    if (descriptor->type == ELEMENT_SEQUENCE && rfcommChannelOf(descriptor->value, channel)) return true;
  }
  return false;
}

// The list's value: a sequence, or alternatives each of which is one.
bool channelInValue(const Element &value, uint8_t *channel) {
  if (value.type == ELEMENT_SEQUENCE) return channelInList(value.value, channel);
  if (value.type != ELEMENT_ALTERNATIVE) return false;
  Bytes alternatives = value.value;
  while (!alternatives.empty()) {
    std::optional<Element> alternative = takeElement(alternatives);
    if (!alternative) return false;
    if (alternative->type == ELEMENT_SEQUENCE && channelInList(alternative->value, channel)) return true;
  }
  return false;
}

// One service record's attribute list: pairs of a 16-bit attribute number and a value.
bool channelInRecord(Bytes record, uint8_t *channel) {
  while (!record.empty()) {
    std::optional<Element> attribute = takeElement(record);
    if (!attribute) return false;
    std::optional<Element> value = takeElement(record);
    if (!value) return false;
    if (attribute->type != ELEMENT_UNSIGNED || attribute->value.size() != 2) continue;
    if (bigEndian(attribute->value) == SDP_PROTOCOL_DESCRIPTOR_LIST && channelInValue(*value, channel)) return true;
  }
  return false;
}

}  // namespace

bool parseSdpResponse(std::span<const uint8_t> pdu, uint16_t transaction, SdpResponsePiece *piece) {
  *piece = {};
  if (pdu.size() < 5) return false;
  if (bigEndian(pdu.subspan(1, 2)) != transaction) return false;
  Bytes parameters = pdu.subspan(5);
  if (bigEndian(pdu.subspan(3, 2)) != parameters.size()) return false;

  if (pdu[0] == SDP_ERROR_RESPONSE) {
    if (parameters.size() >= 2) piece->errorCode = uint16_t(bigEndian(parameters.first(2)));
    return false;
  }
  if (pdu[0] != SDP_SEARCH_ATTRIBUTE_RESPONSE) return false;

  if (parameters.size() < 2) return false;
  size_t count = bigEndian(parameters.first(2));
  parameters = parameters.subspan(2);
  // The lists, then the continuation state's length byte and its bytes.
  if (count + 1 > parameters.size()) return false;
  piece->attributeLists = parameters.first(count);
  parameters = parameters.subspan(count);

  size_t continuationLength = parameters[0];
  if (continuationLength > sdpContinuationLimit || continuationLength + 1 != parameters.size()) return false;
  piece->continuation = parameters.subspan(1);
  return true;
}

bool findSdpRfcommChannel(std::span<const uint8_t> attributeLists, uint8_t *channel) {
  Bytes bytes = attributeLists;
  std::optional<Element> lists = takeElement(bytes);
  if (!lists || lists->type != ELEMENT_SEQUENCE) return false;

  Bytes records = lists->value;
  while (!records.empty()) {
    std::optional<Element> record = takeElement(records);
    if (!record) return false;
    if (record->type == ELEMENT_SEQUENCE && channelInRecord(record->value, channel)) return true;
  }
  return false;
}
