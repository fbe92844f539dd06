// The serial transport: an endpoint over the serial layer.
#include <new>

#include "core/log.h"
#include "core/loop/io.h"
#include "io/generic/resource.h"
#include "io/serial/serial.h"

namespace {

// The state behind a serial endpoint's opaque handle. It owns the device and keeps its own copy of
// the parameters, so the transfer rate can be worked out later without the descriptor.
struct SerialHandle {
  SerialDevice *device;
  SerialParameters parameters;
  ResourceInputCallback monitorCallback;
  void *monitorData;
};

// The parameters pointer doubles as the switch for this transport: a caller that leaves it null
// does not want serial. serialConnect relies on this check, as it dereferences the pointer
// untested.
bool serialIsSupported(const ResourceDescriptor *descriptor) { return descriptor->serial.parameters != nullptr; }

const ResourceOptions *serialGetOptions(const ResourceDescriptor *descriptor) { return &descriptor->serial.options; }

bool serialDisconnect(void *handle) {
  SerialHandle *serial = static_cast<SerialHandle *>(handle);
  closeSerialDevice(serial->device);
  delete serial;
  return true;
}

ssize_t serialWriteData(void *handle, const void *data, size_t size, int timeout) {
  return writeSerialData(static_cast<SerialHandle *>(handle)->device, data, size);
}

bool serialAwaitInput(void *handle, int timeout) {
  return awaitSerialInput(static_cast<SerialHandle *>(handle)->device, timeout);
}

ssize_t serialReadData(void *handle, void *buffer, size_t size, int initialTimeout, int subsequentTimeout) {
  return readSerialData(static_cast<SerialHandle *>(handle)->device, buffer, size, initialTimeout, subsequentTimeout);
}

// The copy is updated only once the device layer has accepted every value. Acceptance changes the
// pending settings; the port itself gets them at the next read, write or wait for input.
bool serialReconfigure(void *handle, const SerialParameters *parameters) {
  SerialHandle *serial = static_cast<SerialHandle *>(handle);
  if (!setSerialParameters(serial->device, parameters)) return false;
  serial->parameters = *parameters;
  return true;
}

// Recovers the handle from the monitor's data and calls the stored callback with the caller's own
// data pointer.
int serialInputReady(const MonitorNotice *notice) {
  SerialHandle *serial = static_cast<SerialHandle *>(notice->data);
  ResourceInputNotice resourceNotice = {serial->monitorData, notice->error};
  return serial->monitorCallback(&resourceNotice);
}

// Stores the callback before registering, because serialInputReady reads it from the handle. A
// null callback registers null in place of the adapter.
bool serialMonitorInput(void *handle, ResourceInputCallback callback, void *data) {
  SerialHandle *serial = static_cast<SerialHandle *>(handle);
  serial->monitorCallback = callback;
  serial->monitorData = data;
  return monitorSerialInput(serial->device, callback ? serialInputReady : nullptr, callback ? serial : nullptr);
}

void *serialGetObject(void *handle) { return static_cast<SerialHandle *>(handle)->device; }

constexpr ResourceMethods serialMethods = {
    .disconnectResource = serialDisconnect,
    .writeData = serialWriteData,
    .awaitInput = serialAwaitInput,
    .readData = serialReadData,
    .reconfigureResource = serialReconfigure,
    .monitorInput = serialMonitorInput,
    .getResourceObject = serialGetObject,
};

const ResourceMethods *serialGetMethods() { return &serialMethods; }

// Opens, configures, then allocates, and each failure closes whatever is already open. The
// descriptor's parameters are applied after the open, so they replace any settings that came with
// the identifier.
void *serialConnect(const char *identifier, const ResourceDescriptor *descriptor) {
  SerialDevice *device = openSerialDevice(identifier);
  if (!device) return nullptr;
  if (!setSerialParameters(device, descriptor->serial.parameters)) {
    closeSerialDevice(device);
    return nullptr;
  }

  SerialHandle *handle = new (std::nothrow) SerialHandle{device, *descriptor->serial.parameters, nullptr, nullptr};
  if (!handle) {
    logOutOfMemory();
    closeSerialDevice(device);
  }
  // Also reached when the allocation failed; the handle is then null and the device already
  // closed.
  return handle;
}

// Derives the byte rate from the line rate and the bits each character takes on the wire. At 9600
// baud with 10-bit characters it is 9600 / 10 = 960 bytes per second.
bool serialPrepareEndpoint(ResourceEndpoint *endpoint) {
  const SerialParameters &parameters = static_cast<SerialHandle *>(endpoint->handle)->parameters;
  endpoint->bytesPerSecond = parameters.baud / getSerialParametersCharacterBits(&parameters);
  return true;
}

}  // namespace

const ResourceType serialResourceType = {
    .isSupported = serialIsSupported,
    .testIdentifier = isSerialDeviceIdentifier,
    .getOptions = serialGetOptions,
    .getMethods = serialGetMethods,
    .connectResource = serialConnect,
    .prepareEndpoint = serialPrepareEndpoint,
    .typeNumber = RESOURCE_TYPE_SERIAL,
};
