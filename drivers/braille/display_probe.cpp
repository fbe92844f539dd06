// Identifying a display: a request, then its answers, retried while the
// display stays silent.
#include <cerrno>

#include "core/log.h"
#include "drivers/braille/display_connection.h"
#include "drivers/braille/driver_base.h"
#include "io/generic/resource.h"

bool probeDisplay(BrailleDisplay *display, unsigned retryLimit, ResourceEndpoint *endpoint, int inputTimeout,
                  int (*writeRequest)(BrailleDisplay *display),
                  size_t (*readPacket)(BrailleDisplay *display, void *buffer, size_t size), void *buffer, size_t size,
                  BrailleResponseHandler handleResponse) {
  if (!endpoint) endpoint = display->endpoint;
  unsigned tries = 0;

  while (true) {
    if (!writeRequest(display)) return false;
    // The request gets its transfer time first, so that inputTimeout measures the display's answer
    // and not the sending.
    waitForDisplayOutput(display, 0);

    while (awaitEndpointInput(endpoint, inputTimeout)) {
      const size_t length = readPacket(display, buffer, size);
      // Without a whole packet the answer loop ends, and errno decides below whether to ask again.
      if (!length) break;

      const int result = handleResponse(display, static_cast<const unsigned char *>(buffer), length);
      switch (result) {
        case RESPONSE_CONTINUE:
          // Goes back to the inner loop: another packet is awaited with a fresh inputTimeout, and
          // the request is not sent again.
          continue;
        case RESPONSE_DONE:
          return true;
        case RESPONSE_FAIL:
          return false;
        case RESPONSE_UNEXPECTED:
          logUnexpectedPacket(buffer, length);
          continue;
        default:
          logPrintf(LOG_WARNING, "unimplemented braille response result: %u", static_cast<unsigned>(result));
          return false;
      }
    }

    // EAGAIN stands for silence and is the one case that is retried; another error ends the probe
    // at once.
    if (errno != EAGAIN) return false;
    // The limit counts repeats, not requests: with retryLimit 2 up to three requests go out, with
    // 0 just one.
    if (tries == retryLimit) return false;
    tries += 1;
  }
}
