// The Bluetooth platform of a system without Bluetooth support: a connect
// ends at the first step, which reports itself unsupported.
#include <cerrno>

#include "core/log.h"
#include "io/generic/bluetooth_platform.h"

namespace {

// Result is a template parameter so that one helper can serve slots returning a pointer, a bool or
// a byte count. Each lambda has to return its slot's exact type to convert to the plain function
// pointer. That is why the caller names the pointer type beside nullptr and writes ssize_t(-1),
// where a bare -1 would deduce int.
template <class Result>
Result unsupported(const char *name, Result result) {
  logOperationUnavailable(name);
  return result;
}

}  // namespace

// Release has nothing to do because the slot that creates an extension gives back null. The
// monitor and device name slots answer failure without logging, and the name slot sets ENOSYS
// itself.
const BluetoothPlatformOperations unsupportedBluetoothOperations = {
    .name = "unsupported",
    .bthNewConnectionExtension =
        [](uint64_t) { return unsupported<BluetoothConnectionExtension *>("bthNewConnectionExtension", nullptr); },
    .bthReleaseConnectionExtension = [](BluetoothConnectionExtension *) {},
    .bthDiscoverChannel = [](uint8_t *, BluetoothConnectionExtension *,
                             int) { return unsupported("bthDiscoverChannel", false); },
    .bthOpenChannel = [](BluetoothConnectionExtension *, uint8_t, int) { return unsupported("bthOpenChannel", false); },
    .bthPollInput = [](BluetoothConnectionExtension *, int) { return unsupported("bthPollInput", false); },
    .bthGetData = [](BluetoothConnectionExtension *, void *, size_t, int,
                     int) { return unsupported("bthGetData", ssize_t(-1)); },
    .bthPutData = [](BluetoothConnectionExtension *, const void *,
                     size_t) { return unsupported("bthPutData", ssize_t(-1)); },
    .bthMonitorInput = [](BluetoothConnection *, int (*)(const MonitorNotice *), void *) { return false; },
    .bthObtainDeviceName = [](uint64_t, int) -> char * {
      errno = ENOSYS;
      return nullptr;
    },
};
