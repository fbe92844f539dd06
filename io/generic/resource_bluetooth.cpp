// The Bluetooth transport: an endpoint over an RFCOMM connection.
#include <cerrno>
#include <new>

#include "core/log.h"
#include "io/bluetooth/bluetooth.h"
#include "io/generic/resource.h"

namespace {

// The per-connection state that the generic layer passes around as an opaque pointer. It owns the
// connection and holds the caller's input callback with its data, because the Bluetooth monitor
// can carry only one pointer of its own.
struct BluetoothHandle {
  BluetoothConnection *connection;
  ResourceInputCallback monitorCallback;
  void *monitorData;
};

BluetoothConnection *connectionOf(void *handle) { return static_cast<BluetoothHandle *>(handle)->connection; }

// Channel 0 counts as no channel given, so a descriptor with channel 0 is accepted only if it asks
// for the channel to be discovered.
bool bluetoothIsSupported(const ResourceDescriptor *descriptor) {
  return descriptor->bluetooth.channelNumber || descriptor->bluetooth.discoverChannel;
}

const ResourceOptions *bluetoothGetOptions(const ResourceDescriptor *descriptor) {
  return &descriptor->bluetooth.options;
}

// The connection is closed first, since its pointer lives in the handle deleted next. The handle
// must not be used after this.
bool bluetoothDisconnect(void *handle) {
  BluetoothHandle *bluetooth = static_cast<BluetoothHandle *>(handle);
  bthCloseConnection(bluetooth->connection);
  delete bluetooth;
  return true;
}

char *bluetoothGetName(void *handle, int timeout) { return bthGetConnectionName(connectionOf(handle), timeout); }

// The timeout is not passed on, as bthWriteData takes none.
ssize_t bluetoothWriteData(void *handle, const void *data, size_t size, int timeout) {
  return bthWriteData(connectionOf(handle), data, size);
}

bool bluetoothAwaitInput(void *handle, int timeout) { return bthAwaitInput(connectionOf(handle), timeout); }

ssize_t bluetoothReadData(void *handle, void *buffer, size_t size, int initialTimeout, int subsequentTimeout) {
  return bthReadData(connectionOf(handle), buffer, size, initialTimeout, subsequentTimeout);
}

// Turns a monitor notice into a resource notice: the handle comes back as the notice's data, and
// the caller sees its own data pointer and the error instead. The caller's result is returned
// unchanged to the monitor.
int bluetoothInputReady(const MonitorNotice *notice) {
  BluetoothHandle *bluetooth = static_cast<BluetoothHandle *>(notice->data);
  ResourceInputNotice resourceNotice = {bluetooth->monitorData, notice->error};
  return bluetooth->monitorCallback(&resourceNotice);
}

// The callback and its data are stored before the monitor is registered, so that
// bluetoothInputReady finds them from its first call. A null callback passes null on for both
// arguments, so the adapter is never registered with nothing to call. The handle must stay alive
// while it is registered.
bool bluetoothMonitorInput(void *handle, ResourceInputCallback callback, void *data) {
  BluetoothHandle *bluetooth = static_cast<BluetoothHandle *>(handle);
  bluetooth->monitorCallback = callback;
  bluetooth->monitorData = data;
  return bthMonitorInput(bluetooth->connection, callback ? bluetoothInputReady : nullptr,
                         callback ? bluetooth : nullptr);
}

void *bluetoothGetObject(void *handle) { return connectionOf(handle); }

constexpr ResourceMethods bluetoothMethods = {
    .disconnectResource = bluetoothDisconnect,
    .getResourceName = bluetoothGetName,
    .writeData = bluetoothWriteData,
    .awaitInput = bluetoothAwaitInput,
    .readData = bluetoothReadData,
    .monitorInput = bluetoothMonitorInput,
    .getResourceObject = bluetoothGetObject,
};

const ResourceMethods *bluetoothGetMethods() { return &bluetoothMethods; }

void *bluetoothConnect(const char *identifier, const ResourceDescriptor *descriptor) {
  BluetoothHandle *handle = new (std::nothrow) BluetoothHandle{};
  if (!handle) {
    logOutOfMemory();
    return nullptr;
  }

  BluetoothConnectionRequest request;
  // Runs before the fields below are set, so that it cannot overwrite them.
  bthInitializeConnectionRequest(&request);
  request.identifier = identifier;
  request.channel = descriptor->bluetooth.channelNumber;
  request.discoverChannel = descriptor->bluetooth.discoverChannel;

  if (!(handle->connection = bthOpenConnectionFromRequest(&request))) {
    // Freeing the handle may change errno, so the reason for the failed open is kept across it for
    // the caller.
    int error = errno;
    delete handle;
    errno = error;
    return nullptr;
  }
  return handle;
}

}  // namespace

const ResourceType bluetoothResourceType = {
    .isSupported = bluetoothIsSupported,
    .testIdentifier = isBluetoothDeviceIdentifier,
    .getOptions = bluetoothGetOptions,
    .getMethods = bluetoothGetMethods,
    .connectResource = bluetoothConnect,
    .prepareEndpoint = nullptr,
    .typeNumber = RESOURCE_TYPE_BLUETOOTH,
};
