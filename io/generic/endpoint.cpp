/*
 * Opens an endpoint on the first transport that accepts both the descriptor and the identifier,
 * then routes requests through that transport's method table. The endpoint owns what lies between
 * driver and transport: a copy of the options with their time-outs, a small input buffer, a
 * deferred read error, the byte rate and the fetched HID items. Reads drain the buffer before
 * asking the transport for more, so a driver may take single bytes while the transport delivers
 * larger pieces. A missing method is logged and mostly becomes the caller's failure value, though
 * reconfiguration treats it as success. Closing ends the life of the endpoint.
 */
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/log.h"
#include "core/loop/wait.h"
#include "io/generic/resource.h"

namespace {

constexpr int inputLog = LOG_CATEGORY(INPUT_GENERIC);

// Walks the null-ended table in order, so when two types would accept an identifier the earlier
// one wins. A type is asked about the identifier only after it has accepted the descriptor. The
// identifier is passed by address because the matching type may move it past its qualifier, and
// the caller then connects with what is left.
const ResourceType *chooseResourceType(const char **identifier, const ResourceDescriptor *descriptor) {
  for (const ResourceType *const *type = resourceTypes; *type; type += 1) {
    if (!(*type)->isSupported) {
      logOperationUnavailable("isSupported");
      continue;
    }
    if (!(*type)->isSupported(descriptor)) continue;
    if (!(*type)->testIdentifier) {
      logOperationUnavailable("testIdentifier");
      continue;
    }
    if ((*type)->testIdentifier(identifier)) return *type;
  }

  logPrintf(LOG_WARNING, "unsupported generic resource identifier: %s", *identifier);
  errno = ENOSYS;
  return nullptr;
}

// The HID report items, fetched on first need and kept until the close.
bool haveHidReportItems(ResourceEndpoint *endpoint) {
  // A non-null address is the sign that the items were already fetched.
  if (endpoint->hidReportItems.address) return true;
  const ResourceMethods *methods = endpoint->methods;
  if (!methods || !methods->getHidReportItems) {
    logOperationUnavailable("getHidReportItems");
    return false;
  }
  return methods->getHidReportItems(endpoint->handle, &endpoint->hidReportItems, endpoint->options.controlTimeout);
}

// Looks up one slot by pointer to member, so a single helper covers slots of different signatures.
// Null means that the endpoint has no method table or the slot is empty; it has been logged by
// then, and the caller only has to choose its failure value.
template <class Slot>
Slot methodOf(ResourceEndpoint *endpoint, Slot ResourceMethods::*slot, const char *name) {
  Slot method = endpoint->methods ? endpoint->methods->*slot : nullptr;
  if (!method) logOperationUnavailable(name);
  return method;
}

ssize_t writeHidReportBuffer(ResourceEndpoint *endpoint, const unsigned char *data, uint16_t size, bool feature) {
  // The report number is the first byte, and is sent with the rest.
  if (!size) {
    // Without a first byte there is no report number, so data[0] must not be read.
    errno = EINVAL;
    return -1;
  }
  return feature ? setEndpointHidFeature(endpoint, data[0], data, size)
                 : setEndpointHidReport(endpoint, data[0], data, size);
}

}  // namespace

void initializeResourceOptions(ResourceOptions *options) { *options = {}; }

// Sets the defaults, in milliseconds, that a driver then adjusts. Whatever is not named here stays
// zero, such as the serial write time-out. A driver has to call this before filling in its own
// fields, because the whole descriptor is reset first.
ResourceDescriptor *initializeResourceDescriptor(ResourceDescriptor *descriptor) {
  *descriptor = {};
  initializeResourceOptions(&descriptor->null.options);

  descriptor->serial.parameters = nullptr;
  initializeResourceOptions(&descriptor->serial.options);
  descriptor->serial.options.readTimeout = 100;

  descriptor->usb.channelDefinitions = nullptr;
  descriptor->usb.setConnectionProperties = nullptr;
  initializeResourceOptions(&descriptor->usb.options);
  descriptor->usb.options.readTimeout = 1000;
  descriptor->usb.options.writeTimeout = 1000;
  descriptor->usb.options.controlTimeout = 1000;

  descriptor->bluetooth.channelNumber = 0;
  descriptor->bluetooth.discoverChannel = 0;
  initializeResourceOptions(&descriptor->bluetooth.options);
  descriptor->bluetooth.options.readTimeout = 100;
  descriptor->bluetooth.options.controlTimeout = 5000;
  return descriptor;
}

// Builds the endpoint in a fixed order: choose the type, copy options and methods, connect,
// prepare, settle. The options are copied, so later changes to the descriptor's options do not
// reach the endpoint. Null is returned on any failure, with whatever had been built released
// again.
ResourceEndpoint *openResourceEndpoint(const char *identifier, const ResourceDescriptor *descriptor) {
  const ResourceType *type = chooseResourceType(&identifier, descriptor);
  if (!type) return nullptr;

  ResourceEndpoint *endpoint = new (std::nothrow) ResourceEndpoint{};
  if (!endpoint) {
    logOutOfMemory();
    return nullptr;
  }
  endpoint->resourceType = type->typeNumber;
  if (type->getOptions) endpoint->options = *type->getOptions(descriptor);
  endpoint->methods = type->getMethods ? type->getMethods() : nullptr;

  if (!type->connectResource) {
    logOperationUnavailable("connectResource");
    delete endpoint;
    return nullptr;
  }
  endpoint->handle = type->connectResource(identifier, descriptor);
  if (!endpoint->handle) {
    delete endpoint;
    return nullptr;
  }

  // From here there is a live handle, so failure goes through the full close and not a bare
  // delete. The close may change errno, so the value from the preparation is saved and put back
  // for the caller.
  if (type->prepareEndpoint && !type->prepareEndpoint(endpoint)) {
    int error = errno;
    closeResourceEndpoint(endpoint);
    errno = error;
    return nullptr;
  }
  if (endpoint->options.settleDelay) waitMilliseconds(endpoint->options.settleDelay);
  return endpoint;
}

// The endpoint is deleted whatever the disconnect reports, so the pointer is dead after the call
// even when the result is false. The HID items are released with free, so a transport has to
// allocate them with malloc or its relatives.
bool closeResourceEndpoint(ResourceEndpoint *endpoint) {
  bool closed = false;
  if (endpoint->methods && endpoint->methods->disconnectResource) {
    closed = endpoint->methods->disconnectResource(endpoint->handle);
  } else {
    logOperationUnavailable("disconnectResource");
  }
  std::free(endpoint->hidReportItems.address);
  delete endpoint;
  return closed;
}

void *getEndpointApplicationData(ResourceEndpoint *endpoint) { return endpoint->options.driverData; }

int getEndpointResourceType(ResourceEndpoint *endpoint) { return endpoint->resourceType; }

uint32_t getEndpointBytesPerSecond(ResourceEndpoint *endpoint) { return endpoint->bytesPerSecond; }

char *getEndpointResourceName(ResourceEndpoint *endpoint) {
  auto method = methodOf(endpoint, &ResourceMethods::getResourceName, "getResourceName");
  return method ? method(endpoint->handle, endpoint->options.controlTimeout) : nullptr;
}

void *getEndpointResourceObject(ResourceEndpoint *endpoint) {
  auto method = methodOf(endpoint, &ResourceMethods::getResourceObject, "getResourceObject");
  return method ? method(endpoint->handle) : nullptr;
}

ssize_t writeEndpointData(ResourceEndpoint *endpoint, const void *data, size_t size) {
  auto method = methodOf(endpoint, &ResourceMethods::writeData, "writeData");
  return method ? method(endpoint->handle, data, size, endpoint->options.writeTimeout) : -1;
}

bool awaitEndpointInput(ResourceEndpoint *endpoint, int timeout) {
  auto method = methodOf(endpoint, &ResourceMethods::awaitInput, "awaitInput");
  if (!method) return false;
  // Bytes still held in the endpoint's buffer count as input, and waiting on the transport could
  // miss them because it has already handed them over.
  if (endpoint->inputStart < endpoint->inputEnd) return true;
  return method(endpoint->handle, timeout);
}

// Gathers up to size bytes through the endpoint's buffer and returns the count, 0 with errno
// EAGAIN when nothing came, or -1 on an error. For a request of 70 where the transport gives 64
// and then 10, it copies 64 and 6 and returns 70. The other 4 stay held, with inputStart 6 and
// inputEnd 10, and the next call takes them first.
ssize_t readEndpointData(ResourceEndpoint *endpoint, void *buffer, size_t size, bool wait) {
  unsigned char *target = static_cast<unsigned char *>(buffer);
  size_t copied = 0;

  while (copied < size) {
    size_t held = endpoint->inputEnd - endpoint->inputStart;
    if (held) {
      size_t count = std::min(held, size - copied);
      std::memcpy(target + copied, endpoint->inputBuffer + endpoint->inputStart, count);
      endpoint->inputStart += count;
      copied += count;
      continue;
    }

    // The buffer is empty at this point, so both offsets go back to the start and the transport
    // can fill all of it.
    endpoint->inputStart = endpoint->inputEnd = 0;
    if (endpoint->pendingInputError) {
      // An error that came behind bytes already delivered waits for the next call.
      if (copied) break;
      errno = endpoint->pendingInputError;
      // The error is reported once; clearing it lets the next call try the transport again.
      endpoint->pendingInputError = 0;
      return -1;
    }

    auto method = methodOf(endpoint, &ResourceMethods::readData, "readData");
    if (!method) return copied ? ssize_t(copied) : -1;
    ssize_t count = method(endpoint->handle, endpoint->inputBuffer, sizeof(endpoint->inputBuffer),
                           wait ? endpoint->options.readTimeout : 0, 0);
    if (count > 0) {
      logHexBytes(inputLog, nullptr, endpoint->inputBuffer, count);
      endpoint->inputEnd = count;
      // Once some input has arrived, the rest of the request is worth the read time-out, even if
      // the caller asked not to wait for the first byte.
      wait = true;
      continue;
    }
    if (count == 0 || errno == EAGAIN) break;
    // The loop goes round again so that the check above decides: report the error now if nothing
    // was copied, or keep it for the next call.
    endpoint->pendingInputError = errno;
  }

  if (!copied) {
    errno = EAGAIN;
    return 0;
  }
  return copied;
}

bool readEndpointByte(ResourceEndpoint *endpoint, unsigned char *byte, bool wait) {
  ssize_t count = readEndpointData(endpoint, byte, 1, wait);
  if (count > 0) return true;
  if (count == 0) errno = EAGAIN;
  return false;
}

// Takes single bytes without asking to wait, which also empties what the endpoint holds. True
// means the input simply ran dry; any other error ends the loop with false.
bool discardEndpointInput(ResourceEndpoint *endpoint) {
  unsigned char byte;
  while (readEndpointByte(endpoint, &byte, false)) {
  }
  return errno == EAGAIN;
}

// A transport without this method counts as success, since drivers may share one path over several
// transports, but the stored byte rate is then left as it was.
bool reconfigureEndpoint(ResourceEndpoint *endpoint, const SerialParameters *parameters) {
  const ResourceMethods *methods = endpoint->methods;
  if (!methods || !methods->reconfigureResource) {
    logOperationUnavailable("reconfigureResource");
    return true;
  }
  if (!methods->reconfigureResource(endpoint->handle, parameters)) return false;
  // A character costs more bits on the line than its data. At 9600 baud and 10 bits a character,
  // the rate is 960 bytes per second.
  endpoint->bytesPerSecond = parameters->baud / getSerialParametersCharacterBits(parameters);
  return true;
}

// Gives milliseconds, or 0 when no rate is known, which also avoids a division by zero. The added
// 1 covers the fraction lost in the division: at 960 bytes per second, 10 bytes give 10000 / 960 =
// 10, plus 1, so 11.
unsigned getEndpointTransferTime(ResourceEndpoint *endpoint, size_t count) {
  if (!endpoint->bytesPerSecond) return 0;
  return count * 1000 / endpoint->bytesPerSecond + 1;
}

ssize_t tellEndpoint(ResourceEndpoint *endpoint, uint8_t recipient, uint8_t type, uint8_t request, uint16_t value,
                     uint16_t index, const void *data, uint16_t size) {
  auto method = methodOf(endpoint, &ResourceMethods::tellResource, "tellResource");
  return method ? method(endpoint->handle, recipient, type, request, value, index, data, size,
                         endpoint->options.controlTimeout)
                : -1;
}

ssize_t askEndpoint(ResourceEndpoint *endpoint, uint8_t recipient, uint8_t type, uint8_t request, uint16_t value,
                    uint16_t index, void *buffer, uint16_t size) {
  auto method = methodOf(endpoint, &ResourceMethods::askResource, "askResource");
  return method ? method(endpoint->handle, recipient, type, request, value, index, buffer, size,
                         endpoint->options.controlTimeout)
                : -1;
}

// A size of 0 also stands for failure to fetch the items or a missing method, so callers cannot
// tell these apart from the result alone.
size_t getEndpointHidReportSize(ResourceEndpoint *endpoint, unsigned char report) {
  if (!haveHidReportItems(endpoint)) return 0;
  auto method = methodOf(endpoint, &ResourceMethods::getHidReportSize, "getHidReportSize");
  return method ? method(&endpoint->hidReportItems, report) : 0;
}

ssize_t setEndpointHidReport(ResourceEndpoint *endpoint, unsigned char report, const void *data, uint16_t size) {
  auto method = methodOf(endpoint, &ResourceMethods::setHidReport, "setHidReport");
  return method ? method(endpoint->handle, report, data, size, endpoint->options.controlTimeout) : -1;
}

ssize_t getEndpointHidReport(ResourceEndpoint *endpoint, unsigned char report, void *buffer, uint16_t size) {
  auto method = methodOf(endpoint, &ResourceMethods::getHidReport, "getHidReport");
  return method ? method(endpoint->handle, report, buffer, size, endpoint->options.controlTimeout) : -1;
}

ssize_t setEndpointHidFeature(ResourceEndpoint *endpoint, unsigned char report, const void *data, uint16_t size) {
  auto method = methodOf(endpoint, &ResourceMethods::setHidFeature, "setHidFeature");
  return method ? method(endpoint->handle, report, data, size, endpoint->options.controlTimeout) : -1;
}

ssize_t getEndpointHidFeature(ResourceEndpoint *endpoint, unsigned char report, void *buffer, uint16_t size) {
  auto method = methodOf(endpoint, &ResourceMethods::getHidFeature, "getHidFeature");
  return method ? method(endpoint->handle, report, buffer, size, endpoint->options.controlTimeout) : -1;
}

ssize_t writeEndpointHidReport(ResourceEndpoint *endpoint, const unsigned char *data, uint16_t size) {
  return writeHidReportBuffer(endpoint, data, size, false);
}

ssize_t writeEndpointHidFeature(ResourceEndpoint *endpoint, const unsigned char *data, uint16_t size) {
  return writeHidReportBuffer(endpoint, data, size, true);
}
