// The log lines of packets and of input problems, the same for every driver.
#include "core/log.h"
#include "drivers/braille/driver_base.h"

// Packets and input problems both end in logHexBytes and differ in level and label. Traffic is
// logged under the output or input packet category, while problems are warnings whose wording
// passes through logInputProblem. An unsupported device has no bytes to show, so it is logged as
// plain text with its identifier.
void logUnsupportedDevice(const char *identifier) { logPrintf(LOG_WARNING, "unsupported device: %s", identifier); }

void logOutputPacket(const void *bytes, size_t count) {
  logHexBytes(LOG_CATEGORY(OUTPUT_PACKETS), "sent", bytes, count);
}

void logInputPacket(const void *bytes, size_t count) {
  logHexBytes(LOG_CATEGORY(INPUT_PACKETS), nullptr, bytes, count);
}

// The problem text is an argument to a fixed "%s", so a percent sign in it is printed as it
// stands.
void logInputProblem(const char *problem, const void *bytes, size_t count) {
  logHexBytes(LOG_WARNING, "%s", bytes, count, problem);
}

void logIgnoredByte(unsigned char byte) { logInputProblem("Ignored Byte", &byte, 1); }
void logDiscardedByte(unsigned char byte) { logInputProblem("Discarded Byte", &byte, 1); }
void logUnknownPacket(unsigned char byte) { logInputProblem("Unknown Packet", &byte, 1); }
void logPartialPacket(const void *bytes, size_t count) { logInputProblem("Partial Packet", bytes, count); }
void logTruncatedPacket(const void *bytes, size_t count) { logInputProblem("Truncated Packet", bytes, count); }
void logShortPacket(const void *bytes, size_t count) { logInputProblem("Short Packet", bytes, count); }
void logUnexpectedPacket(const void *bytes, size_t count) { logInputProblem("Unexpected Packet", bytes, count); }
void logCorruptPacket(const void *bytes, size_t count) { logInputProblem("Corrupt Packet", bytes, count); }
void logDiscardedBytes(const void *bytes, size_t count) { logInputProblem("Discarded Bytes", bytes, count); }
