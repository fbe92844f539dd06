// The USB transport: an endpoint over a USB device channel, with the
// driver's connection properties able to replace its reads and writes.
#include <cerrno>
#include <cstdlib>
#include <new>

#include "core/log.h"
#include "core/loop/wait.h"
#include "io/generic/resource.h"
#include "io/usb/usb.h"
#include "io/usb/usb_hid.h"
#include "io/usb/usb_serial.h"

namespace {

// Carries a resource endpoint's calls to a USB device. usbConnect opens a channel and wraps it in
// this handle, the opaque pointer that the methods receive, and usbDisconnect undoes both. Each
// read, write or wait first tries the driver's own function in properties, then the endpoint
// number in the channel row, where zero means there is none. The monitor fields keep the caller's
// callback so that usbInputReady can pass a platform notice on in the resource layer's form.
struct UsbHandle {
  UsbDeviceChannel *channel;
  UsbConnectionProperties properties;
  ResourceInputCallback monitorCallback;
  void *monitorData;
};

UsbHandle *usbHandle(void *handle) { return static_cast<UsbHandle *>(handle); }
UsbDevice *deviceOf(void *handle) { return usbHandle(handle)->channel->device; }
const UsbChannelSpec *rowOf(void *handle) { return usbHandle(handle)->channel->definition; }

// usbConnect hands this list to the core without checking it, so a descriptor with no channel rows
// has to be turned away here.
bool usbIsSupported(const ResourceDescriptor *descriptor) { return descriptor->usb.channelDefinitions != nullptr; }

const ResourceOptions *usbGetOptions(const ResourceDescriptor *descriptor) { return &descriptor->usb.options; }

bool usbDisconnect(void *handle) {
  // The channel pointer lives in the handle, so the channel is closed before the handle is freed.
  usbCloseDeviceChannel(usbHandle(handle)->channel);
  delete usbHandle(handle);
  return true;
}

// The name is a heap string that the caller frees, or null when it cannot be read.
char *usbGetName(void *handle, int timeout) { return usbProductName(deviceOf(handle), timeout); }

ssize_t usbWriteData(void *handle, const void *data, size_t size, int timeout) {
  UsbHandle *usb = usbHandle(handle);
  UsbDevice *device = deviceOf(handle);
  const UsbChannelSpec *row = rowOf(handle);
  // The driver's function replaces the paths below completely: it gets the row as well as the
  // device, and its result goes back unchanged.
  if (usb->properties.writeData) return usb->properties.writeData(device, row, data, size, timeout);
  if (row->outputEndpoint) return usbWriteEndpointData(device, row->outputEndpoint, data, size, timeout);
  // A device without an output endpoint may still be written through its serial adapter. That call
  // takes no time-out, so the caller's value has no effect here.
  const UsbAdapterMethods *adapter = usbGetSerialOperations(device);
  if (adapter && adapter->writeData) return adapter->writeData(device, data, size);
  errno = ENOSYS;
  return -1;
}

bool usbAwaitInput(void *handle, int timeout) {
  UsbHandle *usb = usbHandle(handle);
  const UsbChannelSpec *row = rowOf(handle);
  if (usb->properties.awaitInput) return usb->properties.awaitInput(deviceOf(handle), row, timeout);
  if (row->inputEndpoint) return usbAwaitEndpointInput(deviceOf(handle), row->inputEndpoint, timeout);
  // Nothing can ever arrive: the wait ends as a time-out would.
  waitMilliseconds(timeout);
  // Set after the wait, because sleeping may itself change errno.
  errno = EAGAIN;
  return false;
}

ssize_t usbReadData(void *handle, void *buffer, size_t size, int initialTimeout, int subsequentTimeout) {
  UsbHandle *usb = usbHandle(handle);
  const UsbChannelSpec *row = rowOf(handle);
  if (usb->properties.readData) {
    return usb->properties.readData(deviceOf(handle), row, buffer, size, initialTimeout, subsequentTimeout);
  }
  if (row->inputEndpoint) {
    return usbReadEndpointData(deviceOf(handle), row->inputEndpoint, buffer, size, initialTimeout, subsequentTimeout);
  }
  // Unlike usbAwaitInput, this does not sleep through initialTimeout: it reports at once that no
  // data is available.
  errno = EAGAIN;
  return -1;
}

bool usbReconfigure(void *handle, const SerialParameters *parameters) {
  return usbApplySerialParameters(deviceOf(handle), parameters);
}

// Control requests do not look at the row, so this and usbAsk also work on a channel that names no
// endpoints.
ssize_t usbTell(void *handle, uint8_t recipient, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                const void *data, uint16_t size, int timeout) {
  return usbControlWrite(deviceOf(handle), recipient, type, request, value, index, data, size, timeout);
}

ssize_t usbAsk(void *handle, uint8_t recipient, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
               void *buffer, uint16_t size, int timeout) {
  return usbControlRead(deviceOf(handle), recipient, type, request, value, index, buffer, size, timeout);
}

bool usbGetHidItems(void *handle, HidReportItems *items, int timeout) {
  void *address = nullptr;
  ssize_t count = usbHidReportDescriptor(deviceOf(handle), rowOf(handle)->interface, 0, &address, timeout);
  // An empty descriptor counts as a failure too. The address starts as null, so freeing it is
  // harmless when nothing was allocated.
  if (count <= 0) {
    std::free(address);
    return false;
  }
  // On success the allocated descriptor passes to items, and whoever holds them must free it.
  items->address = static_cast<unsigned char *>(address);
  items->size = size_t(count);
  return true;
}

// Works from the items fetched by usbGetHidItems, without talking to the device. An unknown report
// yields zero with errno set to ENOSYS.
size_t usbGetHidSize(const HidReportItems *items, unsigned char report) {
  size_t size;
  if (!usbHidReportSize(items->address, items->size, report, &size)) {
    errno = ENOSYS;
    return 0;
  }
  return size;
}

// HID report requests are addressed to an interface rather than to the whole device, so this
// method and the three after it pass the row's interface number.
ssize_t usbSetReport(void *handle, unsigned char report, const void *data, uint16_t size, int timeout) {
  return usbSetHidReport(deviceOf(handle), rowOf(handle)->interface, report, data, size, timeout);
}

ssize_t usbGetReport(void *handle, unsigned char report, void *buffer, uint16_t size, int timeout) {
  return usbGetHidReport(deviceOf(handle), rowOf(handle)->interface, report, buffer, size, timeout);
}

ssize_t usbSetFeature(void *handle, unsigned char report, const void *data, uint16_t size, int timeout) {
  return usbSetHidFeature(deviceOf(handle), rowOf(handle)->interface, report, data, size, timeout);
}

ssize_t usbGetFeature(void *handle, unsigned char report, void *buffer, uint16_t size, int timeout) {
  return usbGetHidFeature(deviceOf(handle), rowOf(handle)->interface, report, buffer, size, timeout);
}

int usbInputReady(const MonitorNotice *notice) {
  UsbHandle *usb = static_cast<UsbHandle *>(notice->data);
  // The platform's data pointer is the handle that usbMonitor registered. The caller's own data
  // takes its place here, and the error is passed along.
  ResourceInputNotice resourceNotice = {usb->monitorData, notice->error};
  return usb->monitorCallback(&resourceNotice);
}

bool usbMonitor(void *handle, ResourceInputCallback callback, void *data) {
  UsbHandle *usb = usbHandle(handle);
  const UsbChannelSpec *row = rowOf(handle);
  // With no input endpoint there is nothing to watch. This is a success, and the callback is not
  // kept.
  if (!row->inputEndpoint) return true;
  // usbInputReady calls through these fields, so they are filled before the platform can deliver
  // its first notice.
  usb->monitorCallback = callback;
  usb->monitorData = data;
  // A null callback is passed on as null for both function and data, so usbInputReady is never
  // registered with nothing to call.
  return getUsbPlatform().usbMonitorInputEndpoint(deviceOf(handle), row->inputEndpoint,
                                                  callback ? usbInputReady : nullptr, callback ? usb : nullptr);
}

void *usbGetObject(void *handle) { return usbHandle(handle)->channel; }

constexpr ResourceMethods usbMethods = {
    .disconnectResource = usbDisconnect,
    .getResourceName = usbGetName,
    .writeData = usbWriteData,
    .awaitInput = usbAwaitInput,
    .readData = usbReadData,
    .reconfigureResource = usbReconfigure,
    .tellResource = usbTell,
    .askResource = usbAsk,
    .getHidReportItems = usbGetHidItems,
    .getHidReportSize = usbGetHidSize,
    .setHidReport = usbSetReport,
    .getHidReport = usbGetReport,
    .setHidFeature = usbSetFeature,
    .getHidFeature = usbGetFeature,
    .monitorInput = usbMonitor,
    .getResourceObject = usbGetObject,
};

const ResourceMethods *usbGetMethods() { return &usbMethods; }

void *usbConnect(const char *identifier, const ResourceDescriptor *descriptor) {
  UsbDeviceChannel *channel = usbOpenDeviceChannel(descriptor->usb.channelDefinitions, identifier);
  if (!channel) return nullptr;

  // The empty braces clear the properties. A function the driver does not set therefore stays
  // null, which selects the default path in the read, write and wait methods.
  UsbHandle *handle = new (std::nothrow) UsbHandle{};
  if (!handle) {
    logOutOfMemory();
    usbCloseDeviceChannel(channel);
    return nullptr;
  }
  handle->channel = channel;
  // Set before the driver's hook runs, so that the hook can see the row's data and keep or replace
  // it.
  handle->properties.driverData = channel->definition->data;
  if (descriptor->usb.setConnectionProperties) {
    descriptor->usb.setConnectionProperties(&handle->properties, channel->definition);
  }
  // The filter is known only once the hook has run. If it cannot be added, the connection is given
  // up and both the channel and the handle are released.
  if (handle->properties.inputFilter && !usbAddInputFilter(channel->device, handle->properties.inputFilter)) {
    usbCloseDeviceChannel(channel);
    delete handle;
    return nullptr;
  }
  return handle;
}

bool usbPrepareEndpoint(ResourceEndpoint *endpoint) {
  UsbHandle *usb = usbHandle(endpoint->handle);
  // Driver data already present in the endpoint's options wins over the connection's. The cast is
  // needed because the options field is not const.
  if (!endpoint->options.driverData) endpoint->options.driverData = const_cast<void *>(usb->properties.driverData);
  if (const SerialParameters *serial = usb->channel->definition->serial) {
    // Line speed divided by the bits one character occupies: 9600 baud with 10 bits (start, eight
    // data, stop) gives 960 bytes per second. A row without serial parameters leaves the field as
    // it was.
    endpoint->bytesPerSecond = serial->baud / getSerialParametersCharacterBits(serial);
  }
  return true;
}

}  // namespace

// prepareEndpoint reads the handle out of the endpoint, so the result of connectResource must be
// stored there before it is called.
const ResourceType usbResourceType = {
    .isSupported = usbIsSupported,
    .testIdentifier = isUsbDeviceIdentifier,
    .getOptions = usbGetOptions,
    .getMethods = usbGetMethods,
    .connectResource = usbConnect,
    .prepareEndpoint = usbPrepareEndpoint,
    .typeNumber = RESOURCE_TYPE_USB,
};
