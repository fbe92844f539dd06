// Opening and closing the display's endpoint, and reading and writing its
// packets.
#include "drivers/braille/display_connection.h"

#include <algorithm>
#include <cerrno>

#include "core/log.h"
#include "drivers/braille/driver_base.h"
#include "io/generic/resource.h"

bool openDisplayConnection(BrailleDisplay *display, const char *identifier, const ResourceDescriptor *descriptor,
                           int (*initialize)(BrailleDisplay *display)) {
  if (!(display->endpoint = openResourceEndpoint(identifier, descriptor))) return false;

  // Input is discarded only after the initializer has succeeded, so bytes that arrived during
  // set-up are not taken for packets later. A failure of either step closes the endpoint again.
  if ((!initialize || initialize(display)) && discardEndpointInput(display->endpoint)) return true;

  // Closing may change errno, so the value from the failed step is kept for the caller.
  const int error = errno;
  closeResourceEndpoint(display->endpoint);
  display->endpoint = nullptr;
  errno = error;
  return false;
}

void closeDisplayConnection(BrailleDisplay *display, void (*end)(BrailleDisplay *display)) {
  // No acknowledgement is awaited, and nothing queued goes out, after the close.
  stopDisplayMessages(display);
  // The endpoint is null after a failed open or an earlier close, so closing again goes no further
  // than stopping the messages.
  if (!display->endpoint) return;

  // The end hook runs while the endpoint is still open and may write a last packet; the wait gives
  // that output time to leave before the close.
  if (end) end(display);
  waitForDisplayOutput(display, 0);
  closeResourceEndpoint(display->endpoint);
  display->endpoint = nullptr;
}

bool awaitDisplayInput(BrailleDisplay *display, int timeout) { return awaitEndpointInput(display->endpoint, timeout); }

size_t readDisplayPacket(BrailleDisplay *display, ResourceEndpoint *endpoint, void *buffer, size_t size,
                         PacketVerifier verifier, void *data) {
  if (!endpoint) endpoint = display->endpoint;
  unsigned char *bytes = static_cast<unsigned char *>(buffer);
  size_t count = 0;
  // Until the verifier raises it, a length of 1 means that the first included byte completes a
  // packet.
  size_t length = 1;
  bool truncated = false;

  while (true) {
    unsigned char byte;
    if (!readEndpointByte(endpoint, &byte, count > 0)) {
      // After an overrun count also includes discarded bytes, so it is limited to the bytes the
      // buffer really holds.
      if (count > 0) logPartialPacket(bytes, std::min(count, size));
      return 0;
    }

    // From here on each byte is dropped until a read fails, and the call then returns 0.
    if (count >= size) {
      // The packet outgrew the buffer: it never completes.
      if (!truncated) {
        logTruncatedPacket(bytes, size);
        truncated = true;
      }
      logDiscardedByte(byte);
      count += 1;
      continue;
    }

    // Runs a second time only when a byte is refused after others were accepted. If A B is held
    // and C is refused, A B is logged as a short packet and C is tried alone as a first byte;
    // refused again, it is ignored.
    while (true) {
      bytes[count++] = byte;
      const int result = verifier(display, bytes, count, &length, data);

      if (result == PACKET_VERIFIER_INCLUDE || result == PACKET_VERIFIER_EXCLUDE) {
        // An excluded byte is taken from the stream but leaves the packet: the next byte
        // overwrites its slot.
        if (result == PACKET_VERIFIER_EXCLUDE) count -= 1;
        if (count >= length) {
          logInputPacket(bytes, length);
          return length;
        }
        break;
      }

      if (result != PACKET_VERIFIER_INVALID) {
        logPrintf(LOG_WARNING, "unimplemented braille packet verifier result: %u", static_cast<unsigned>(result));
      }
      count -= 1;
      if (!count) {
        logIgnoredByte(byte);
        break;
      }
      // The bytes before it were no packet; this one may begin the next.
      logShortPacket(bytes, count);
      count = 0;
      length = 1;
    }
  }
}

bool writeDisplayPacket(BrailleDisplay *display, ResourceEndpoint *endpoint, const void *packet, size_t length) {
  if (!endpoint) endpoint = display->endpoint;
  logOutputPacket(packet, length);
  if (writeEndpointData(endpoint, packet, length) == -1) return false;
  // The transfer time adds up over successive writes until waitForDisplayOutput spends it. Writes
  // to another endpoint do not count towards it.
  if (endpoint == display->endpoint) display->writeDelay += getEndpointTransferTime(endpoint, length);
  return true;
}
