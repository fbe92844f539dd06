// DOS has no Bluetooth: every connection ends at its first step.
#include <cerrno>

#include "core/log.h"
#include "io/bluetooth/bluetooth_platform.h"

namespace {

// Null is the contract's sign that a connection cannot be prepared, so this platform never
// produces a record for the functions below to receive.
BluetoothConnectionExtension *dosNewConnectionExtension(uint64_t address) {
  logOperationUnavailable("bthNewConnectionExtension");
  return nullptr;
}

// Nothing to free, since the function above hands out only null.
void dosReleaseConnectionExtension(BluetoothConnectionExtension *extension) {}

// The channel is left unwritten, so a caller may read it only after true.
bool dosDiscoverChannel(uint8_t *channel, BluetoothConnectionExtension *extension, int timeout) {
  logOperationUnavailable("bthDiscoverChannel");
  return false;
}

bool dosOpenChannel(BluetoothConnectionExtension *extension, uint8_t channel, int timeout) {
  logOperationUnavailable("bthOpenChannel");
  return false;
}

bool dosPollInput(BluetoothConnectionExtension *extension, int timeout) {
  logOperationUnavailable("bthPollInput");
  return false;
}

// The failure is -1 and not 0, because 0 means that no input has come yet and would invite another
// try.
ssize_t dosGetData(BluetoothConnectionExtension *extension, void *buffer, size_t size, int initialTimeout,
                   int subsequentTimeout) {
  logOperationUnavailable("bthGetData");
  return -1;
}

ssize_t dosPutData(BluetoothConnectionExtension *extension, const void *data, size_t size) {
  logOperationUnavailable("bthPutData");
  return -1;
}

// Neither the callback nor the data is kept, so the callback is never called from here.
bool dosMonitorInput(BluetoothConnection *connection, MonitorCallback callback, void *data) { return false; }

// Sets errno itself and logs nothing, unlike the other failing operations here.
char *dosObtainDeviceName(uint64_t address, int timeout) {
  errno = ENOSYS;
  return nullptr;
}

}  // namespace

const BluetoothPlatformOperations dosBluetoothOperations = {
    .name = "dos",
    .bthNewConnectionExtension = dosNewConnectionExtension,
    .bthReleaseConnectionExtension = dosReleaseConnectionExtension,
    .bthDiscoverChannel = dosDiscoverChannel,
    .bthOpenChannel = dosOpenChannel,
    .bthPollInput = dosPollInput,
    .bthGetData = dosGetData,
    .bthPutData = dosPutData,
    .bthMonitorInput = dosMonitorInput,
    .bthObtainDeviceName = dosObtainDeviceName,
};
