#pragma once
// A driver's connection to its display through one resource endpoint: its
// set-up and tear-down, the shared packet reader and writer, the queue of
// messages that the display acknowledges one at a time, and the
// request/response loop that identifies a display.
#include <cstddef>

#include "drivers/braille/braille_display.h"

struct ResourceDescriptor;
struct ResourceEndpoint;

// Says, after each byte, whether the bytes so far can be a packet, and
// raises *length as soon as they tell how long it is.
enum PacketVerifierResult {
  PACKET_VERIFIER_INVALID = 0,
  PACKET_VERIFIER_INCLUDE = 1,
  PACKET_VERIFIER_EXCLUDE = 2,
};
using PacketVerifier = int (*)(BrailleDisplay *display, const unsigned char *bytes, size_t count, size_t *length,
                               void *data);

enum BrailleResponseResult {
  RESPONSE_CONTINUE = 0,
  RESPONSE_DONE = 1,
  RESPONSE_FAIL = 2,
  RESPONSE_UNEXPECTED = 3,
};
using BrailleResponseHandler = int (*)(BrailleDisplay *display, const unsigned char *packet, size_t length);

// A message waiting for the acknowledgement of the one in flight; one
// allocation of sizeof(DisplayMessage) + size.
struct DisplayMessage {
  ResourceEndpoint *endpoint;  // null: the display's own
  int type;
  int size;
  unsigned char bytes[];
};

bool openDisplayConnection(BrailleDisplay *display, const char *identifier, const ResourceDescriptor *descriptor,
                           int (*initialize)(BrailleDisplay *display));
// Also stops the acknowledgement alarm and frees the waiting messages.
void closeDisplayConnection(BrailleDisplay *display, void (*end)(BrailleDisplay *display));

bool awaitDisplayInput(BrailleDisplay *display, int timeout);

// The length of the one packet read, or 0 when no whole packet was read.
size_t readDisplayPacket(BrailleDisplay *display, ResourceEndpoint *endpoint, void *buffer, size_t size,
                         PacketVerifier verifier, void *data);
bool writeDisplayPacket(BrailleDisplay *display, ResourceEndpoint *endpoint, const void *packet, size_t length);

bool sendDisplayMessage(BrailleDisplay *display, ResourceEndpoint *endpoint, int type, const void *bytes, size_t count);
bool noteMessageAcknowledged(BrailleDisplay *display);
// Cancels the acknowledgement alarm and frees the waiting messages.
void stopDisplayMessages(BrailleDisplay *display);

bool probeDisplay(BrailleDisplay *display, unsigned retryLimit, ResourceEndpoint *endpoint, int inputTimeout,
                  int (*writeRequest)(BrailleDisplay *display),
                  size_t (*readPacket)(BrailleDisplay *display, void *buffer, size_t size), void *buffer, size_t size,
                  BrailleResponseHandler handleResponse);
