// Endpoints: their records, input (polled reads, a queue of asynchronous
// requests, or an input pipe a platform fills), input filters and output in
// packets.
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/file_descriptor.h"
#include "core/log.h"
#include "core/loop/descriptor_io.h"
#include "core/loop/wait.h"
#include "core/timing.h"
#include "io/usb/usb.h"

namespace {

const UsbPlatformOperations &platform() { return getUsbPlatform(); }

// The low two bits of the attributes give the transfer type, from 0 to 3, so the index can't leave
// the table.
const char *transferName(uint8_t attributes) {
  static const char *const names[] = {"ctl", "iso", "blk", "int"};
  return names[attributes & USB_ENDPOINT_TRANSFER_MASK];
}

bool isInput(const UsbEndpoint *endpoint) { return usbEndpointAddress(endpoint) & USB_ENDPOINT_DIRECTION_IN; }

// Frees the block and not the cursor, which moves as data is read and may point inside the block.
// A null response is harmless, since free accepts null.
void releaseResponse(UsbEndpoint *endpoint) {
  std::free(endpoint->response);
  endpoint->response = nullptr;
  endpoint->responseCursor = nullptr;
  endpoint->responseRemaining = 0;
}

// Takes ownership of block, which must come from malloc because releaseResponse frees it. The data
// may start anywhere inside that block. Any earlier response must already be released, or its
// block would be lost.
void holdResponse(UsbEndpoint *endpoint, void *block, void *data, size_t count) {
  endpoint->response = block;
  endpoint->responseCursor = static_cast<unsigned char *>(data);
  endpoint->responseRemaining = count;
}

// Each request leaves the list before it is cancelled, so the list never holds one that has been
// handed back.
void cancelRequests(UsbEndpoint *endpoint) {
  while (!endpoint->requests.empty()) {
    void *request = endpoint->requests.back();
    endpoint->requests.pop_back();
    platform().usbCancelRequest(endpoint->device, request);
  }
}

// This state, with the read end open and the write end closed, is how usbSetInputPipeError marks
// failed input. It relies on closeDescriptor leaving -1 in the closed field.
bool pipeWriterClosed(const UsbEndpoint *endpoint) {
  return endpoint->pipeReadEnd != -1 && endpoint->pipeWriteEnd == -1;
}

}  // namespace

// These accessors read the raw endpoint descriptor, which the record points to without copying, so
// those bytes must outlive the endpoint.
uint8_t usbEndpointAddress(const UsbEndpoint *endpoint) { return endpoint->descriptor[2]; }
uint8_t usbEndpointAttributes(const UsbEndpoint *endpoint) { return endpoint->descriptor[3]; }
uint16_t usbEndpointMaximumPacketSize(const UsbEndpoint *endpoint) {
  return usbGetLittleEndian16(endpoint->descriptor + 4);
}
uint8_t usbEndpointInterval(const UsbEndpoint *endpoint) { return endpoint->descriptor[6]; }

// The record must already be out of the device's list, or its owner there would delete it again.
// Requests are cancelled and the pipe destroyed before the extension goes, while the platform can
// still use it.
void usbDeallocateEndpoint(UsbEndpoint *endpoint) {
  if (isInput(endpoint)) {
    cancelRequests(endpoint);
    releaseResponse(endpoint);
    usbDestroyInputPipe(endpoint);
  }
  if (endpoint->extension) platform().usbDeallocateEndpointExtension(endpoint->extension);
  delete endpoint;
}

// Endpoints are created on first use and then found by address, direction bit included, so input 1
// (0x81) and output 1 (0x01) are separate records.
UsbEndpoint *usbGetEndpoint(UsbDevice *device, uint8_t address) {
  for (auto &endpoint : device->endpoints) {
    if (usbEndpointAddress(endpoint.get()) == address) return endpoint.get();
  }

  const unsigned char *descriptor = usbEndpointDescriptor(device, address);
  if (!descriptor) return nullptr;
  uint16_t packetSize = usbGetLittleEndian16(descriptor + 4);
  logPrintf(LOG_CATEGORY(USB_IO), "ept=%02X dir=%s xfr=%s pkt=%d ivl=%dms", address,
            (address & USB_ENDPOINT_DIRECTION_IN) ? "in" : "out", transferName(descriptor[3]), packetSize,
            descriptor[6]);
  // Reads and writes would loop for ever without progress.
  if (!packetSize) {
    logPrintf(LOG_WARNING, "USB: endpoint without packet size: %02X", address);
    errno = EINVAL;
    return nullptr;
  }

  UsbEndpoint *endpoint = new (std::nothrow) UsbEndpoint{};
  if (!endpoint) {
    logOutOfMemory();
    return nullptr;
  }
  endpoint->device = device;
  endpoint->descriptor = descriptor;
  // Zero is a valid descriptor, so the zeroed record needs -1 to say that there is no pipe.
  endpoint->pipeWriteEnd = -1;
  endpoint->pipeReadEnd = -1;

  // From here on a failure must go through usbDeallocateEndpoint; before it there is no extension
  // to release and a plain delete is enough.
  if (!platform().usbAllocateEndpointExtension(endpoint)) {
    delete endpoint;
    return nullptr;
  }
  try {
    device->endpoints.emplace_back(endpoint);
  } catch (const std::bad_alloc &) {
    logOutOfMemory();
    // The list did not take ownership when it failed to grow, so the endpoint is still released
    // here.
    usbDeallocateEndpoint(endpoint);
    return nullptr;
  }

  if (device->disableEndpointReset) {
    logPrintf(LOG_CATEGORY(USB_IO), "endpoint reset disabled");
  } else {
    platform().usbClearHalt(device, address);
  }

  // The endpoint is already listed when prepare runs, so code called from it can find the endpoint
  // by address without creating a second one. If it fails, the entry is removed again, as a
  // half-prepared endpoint would be returned by the next lookup.
  if (endpoint->prepare && !endpoint->prepare(endpoint)) {
    int error = errno;
    device->endpoints.back().release();
    device->endpoints.pop_back();
    usbDeallocateEndpoint(endpoint);
    errno = error;
    return nullptr;
  }
  return endpoint;
}

UsbEndpoint *usbGetInputEndpoint(UsbDevice *device, uint8_t number) {
  return usbGetEndpoint(device, number | USB_ENDPOINT_DIRECTION_IN);
}

UsbEndpoint *usbGetOutputEndpoint(UsbDevice *device, uint8_t number) { return usbGetEndpoint(device, number); }

// Tops the queue up to USB_INPUT_REQUEST_COUNT, so it serves both to start input and to replace a
// finished request. A failed submission ends the loop but not the call: input goes on with fewer
// requests or, if there are none, through polled reads.
bool usbBeginInput(UsbDevice *device, uint8_t number) {
  UsbEndpoint *endpoint = usbGetInputEndpoint(device, number);
  if (!endpoint) return false;
  while (endpoint->requests.size() < size_t(USB_INPUT_REQUEST_COUNT)) {
    void *request = platform().usbSubmitRequest(device, usbEndpointAddress(endpoint), nullptr,
                                                usbEndpointMaximumPacketSize(endpoint), endpoint);
    if (!request) break;
    endpoint->requests.push_back(request);
  }
  return true;
}

// Waits until input can be read, and for an endpoint without a pipe leaves it in the endpoint as
// the held response. That data comes from queued requests if there are any, otherwise from direct
// reads. A false result with EAGAIN means that nothing came in time.
bool usbAwaitEndpointInput(UsbDevice *device, uint8_t number, int timeout) {
  UsbEndpoint *endpoint = usbGetInputEndpoint(device, number);
  if (!endpoint) return false;

  if (endpoint->pipeReadEnd != -1) {
    if (pipeWriterClosed(endpoint)) {
      errno = endpoint->pipeError;
      return false;
    }
    return awaitDescriptorInput(endpoint->pipeReadEnd, timeout);
  }

  // Bytes left from an earlier response must be used up first; fetching another would overwrite
  // the held one.
  if (endpoint->response) return true;
  if (!timeout) {
    errno = EAGAIN;
    return false;
  }

  // The pause between attempts is at least 10 ms, even if the endpoint asks for less: an interval
  // of 1 gives 10, one of 32 stays 32.
  int interval = std::max<int>(usbEndpointInterval(endpoint), 10);
  TimeSpan period;
  beginPeriod(&period, timeout);
  uint8_t address = usbEndpointAddress(endpoint);

  if (!endpoint->requests.empty()) {
    while (true) {
      UsbResponse response{};
      void *block = platform().usbReapResponse(device, address, &response, false);
      if (block) {
        // The reaped block is the request's own handle. It must leave the list before the refill,
        // or the count would include it and no new request would be submitted.
        auto found = std::find(endpoint->requests.begin(), endpoint->requests.end(), block);
        if (found != endpoint->requests.end()) endpoint->requests.erase(found);
        usbBeginInput(device, number);
        if (response.count > 0) {
          // The block now belongs to the endpoint and is freed when its last byte has been read.
          holdResponse(endpoint, block, response.buffer, size_t(response.count));
          return true;
        }
        // A response without data is dropped and the next one is tried at once, since more may
        // already be waiting.
        std::free(block);
        continue;
      }
      if (errno != EAGAIN) return false;
      if (periodElapsed(&period, nullptr)) return false;
      waitMilliseconds(interval);
    }
  }

  uint16_t size = usbEndpointMaximumPacketSize(endpoint);
  unsigned char *buffer = static_cast<unsigned char *>(std::malloc(size));
  if (!buffer) {
    logOutOfMemory();
    return false;
  }
  while (true) {
    ssize_t count = platform().usbReadEndpoint(device, number, buffer, size, 20);
    if (count > 0) {
      holdResponse(endpoint, buffer, buffer, size_t(count));
      return true;
    }
    // A read of zero bytes sets no errno, so it is turned into EAGAIN and retried like a timeout.
    if (count == 0) errno = EAGAIN;
    if (errno != EAGAIN || periodElapsed(&period, nullptr)) {
      int error = errno;
      std::free(buffer);
      errno = error;
      return false;
    }
    waitMilliseconds(interval);
  }
}

// Fills the buffer from as many responses as it takes and keeps what is left over. With 8-byte
// packets and a size of 10, it copies 8, waits up to subsequentTimeout, copies 2 and leaves 6 for
// the next call. If nothing arrives on an endpoint without a pipe, it returns 0 with errno set to
// EAGAIN.
ssize_t usbReadEndpointData(UsbDevice *device, uint8_t number, void *buffer, size_t size, int initialTimeout,
                            int subsequentTimeout) {
  UsbEndpoint *endpoint = usbGetInputEndpoint(device, number);
  if (!endpoint) return -1;

  if (endpoint->pipeReadEnd != -1) {
    if (pipeWriterClosed(endpoint)) {
      errno = endpoint->pipeError ? endpoint->pipeError : EAGAIN;
      // The stored error is reported once; later reads of the closed pipe give EAGAIN.
      endpoint->pipeError = EAGAIN;
      return -1;
    }
    return readDescriptorTimed(endpoint->pipeReadEnd, buffer, size, initialTimeout, subsequentTimeout);
  }

  unsigned char *target = static_cast<unsigned char *>(buffer);
  size_t copied = 0;
  while (copied < size) {
    // An initial timeout of zero becomes 20 ms, because the wait gives up at once on zero when no
    // response is held. A subsequent timeout of zero keeps that meaning and ends the read once the
    // held data is used up.
    int timeout = copied ? subsequentTimeout : (initialTimeout ? initialTimeout : 20);
    if (!usbAwaitEndpointInput(device, number, timeout)) {
      if (errno == EAGAIN) break;
      return -1;
    }
    size_t count = std::min(size - copied, endpoint->responseRemaining);
    std::memcpy(target + copied, endpoint->responseCursor, count);
    endpoint->responseCursor += count;
    endpoint->responseRemaining -= count;
    copied += count;
    if (!endpoint->responseRemaining) releaseResponse(endpoint);
  }
  if (!copied) errno = EAGAIN;
  return ssize_t(copied);
}

// Sends the data in pieces no larger than a packet: 150 bytes with a packet size of 64 go out as
// 64, 64 and 22. The timeout applies to each piece, not to the whole. A size of zero sends nothing
// and returns 0.
ssize_t usbWriteEndpointData(UsbDevice *device, uint8_t number, const void *data, size_t size, int timeout) {
  UsbEndpoint *endpoint = usbGetOutputEndpoint(device, number);
  if (!endpoint) return -1;

  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  size_t packet = usbEndpointMaximumPacketSize(endpoint);
  size_t offset = 0;
  while (offset < size) {
    size_t count = std::min(size - offset, packet);
    if (platform().usbWriteEndpoint(device, number, bytes + offset, count, timeout) == -1) return -1;
    offset += count;
  }
  return ssize_t(size);
}

// Filters run in the order in which they were added, and stay until usbCloseDevice clears them.
bool usbAddInputFilter(UsbDevice *device, UsbInputFilter filter) {
  try {
    device->inputFilters.push_back(filter);
  } catch (const std::bad_alloc &) {
    logOutOfMemory();
    return false;
  }
  return true;
}

// Each filter works in place on what the one before it left, with size as the room in the buffer.
// The new length reaches the caller only if all succeed; after a failure the buffer may already be
// changed.
bool usbApplyInputFilters(UsbEndpoint *endpoint, void *buffer, size_t size, size_t *length) {
  logHexBytes(LOG_CATEGORY(USB_IO), "endpoint %02X %s", buffer, *length, usbEndpointAddress(endpoint),
              "unfiltered input");
  UsbInputFilterData data = {buffer, size, *length};
  for (UsbInputFilter filter : endpoint->device->inputFilters) {
    if (!filter(&data)) {
      errno = EIO;
      return false;
    }
  }
  logHexBytes(LOG_CATEGORY(USB_IO), "endpoint %02X %s", buffer, data.length, usbEndpointAddress(endpoint),
              "filtered input");
  *length = data.length;
  return true;
}

// Calling this again is harmless while the read end is open. If the read end can't be made
// non-blocking, both ends are closed, so no half-made pipe remains.
bool usbMakeInputPipe(UsbEndpoint *endpoint) {
  if (endpoint->pipeReadEnd != -1) return true;
  int writeEnd, readEnd;
  if (makePipe(&writeEnd, &readEnd) == -1) return false;
  endpoint->pipeWriteEnd = writeEnd;
  endpoint->pipeReadEnd = readEnd;
  if (!setDescriptorBlocking(readEnd, 0)) {
    usbDestroyInputPipe(endpoint);
    return false;
  }
  return true;
}

bool usbWriteInputPipe(UsbEndpoint *endpoint, const void *data, size_t size) {
  if (endpoint->pipeWriteEnd == -1) {
    errno = EIO;
    return false;
  }
  return writeDescriptorAll(endpoint->pipeWriteEnd, data, size) != -1;
}

// Closing the write end wakes whoever waits on the read end, so the error is stored first. Later
// calls do nothing, which keeps the first error.
void usbSetInputPipeError(UsbEndpoint *endpoint, int error) {
  if (endpoint->pipeWriteEnd == -1) return;
  endpoint->pipeError = error;
  closeDescriptor(&endpoint->pipeWriteEnd);
}

// There is at most one monitor for each pipe, so an old one is cancelled before a new one is set.
// A null callback just stops monitoring. An endpoint without a pipe gives false.
bool usbMonitorInputPipe(UsbDevice *device, uint8_t number, MonitorCallback callback, void *data) {
  UsbEndpoint *endpoint = usbGetInputEndpoint(device, number);
  if (!endpoint || endpoint->pipeReadEnd == -1) return false;
  if (endpoint->pipeMonitor) {
    cancelHandle(endpoint->pipeMonitor);
    endpoint->pipeMonitor = nullptr;
  }
  if (!callback) return true;
  return watchFileInput(&endpoint->pipeMonitor, endpoint->pipeReadEnd, callback, data);
}

// The monitor goes first, because a closed descriptor's number can be reused and the loop would
// then watch something else. It also copes with a missing or partly closed pipe.
void usbDestroyInputPipe(UsbEndpoint *endpoint) {
  if (endpoint->pipeMonitor) {
    cancelHandle(endpoint->pipeMonitor);
    endpoint->pipeMonitor = nullptr;
  }
  if (endpoint->pipeReadEnd != -1) closeDescriptor(&endpoint->pipeReadEnd);
  if (endpoint->pipeWriteEnd != -1) closeDescriptor(&endpoint->pipeWriteEnd);
}
