// The USB platform of a system without USB support: no device is ever
// found, and every operation that needs one reports itself unsupported.
#include "core/log.h"
#include "io/generic/usb_platform.h"

namespace {

// Logs the operation's name and hands back the failure value, so a table entry can do both in one
// expression. Result is taken from the argument, and it becomes the lambda's return type, which
// must match the function pointer exactly. That is why -1 is cast to ssize_t, and why null is
// passed with an explicit void *.
template <class Result>
Result unsupported(const char *name, Result result) {
  logOperationUnavailable(name);
  return result;
}

}  // namespace

// Entries stand in the order the record declares them, as designated initializers require. The
// search returns null without logging, so finding no device is an ordinary result. Allocating an
// endpoint extension succeeds because nothing is attached, which leaves both deallocators with
// nothing to free. Monitoring fails without a log entry.
const UsbPlatformOperations unsupportedUsbOperations = {
    .name = "unsupported",
    .usbSearchDevices = [](UsbDeviceChooser, void *) -> UsbDevice * { return nullptr; },
    .usbReadDeviceDescriptor = [](UsbDevice *) { return unsupported("usbReadDeviceDescriptor", false); },
    .usbDeallocateDeviceExtension = [](UsbDeviceExtension *) {},
    .usbDisableAutosuspend = [](UsbDevice *) { return unsupported("usbDisableAutosuspend", false); },
    .usbSetConfiguration = [](UsbDevice *, uint8_t) { return unsupported("usbSetConfiguration", false); },
    .usbClaimInterface = [](UsbDevice *, uint8_t) { return unsupported("usbClaimInterface", false); },
    .usbReleaseInterface = [](UsbDevice *, uint8_t) { return unsupported("usbReleaseInterface", false); },
    .usbSetAlternative = [](UsbDevice *, uint8_t, uint8_t) { return unsupported("usbSetAlternative", false); },
    .usbClearHalt = [](UsbDevice *, uint8_t) { return unsupported("usbClearHalt", false); },
    .usbControlTransfer = [](UsbDevice *, uint8_t, uint8_t, uint8_t, uint8_t, uint16_t, uint16_t, void *, uint16_t,
                             int) { return unsupported("usbControlTransfer", ssize_t(-1)); },
    .usbAllocateEndpointExtension = [](UsbEndpoint *) { return true; },
    .usbDeallocateEndpointExtension = [](UsbEndpointExtension *) {},
    .usbReadEndpoint = [](UsbDevice *, uint8_t, void *, size_t,
                          int) { return unsupported("usbReadEndpoint", ssize_t(-1)); },
    .usbWriteEndpoint = [](UsbDevice *, uint8_t, const void *, size_t,
                           int) { return unsupported("usbWriteEndpoint", ssize_t(-1)); },
    .usbSubmitRequest = [](UsbDevice *, uint8_t, void *, size_t,
                           void *) { return unsupported<void *>("usbSubmitRequest", nullptr); },
    .usbCancelRequest = [](UsbDevice *, void *) { return unsupported("usbCancelRequest", false); },
    .usbReapResponse = [](UsbDevice *, uint8_t, UsbResponse *,
                          bool) { return unsupported<void *>("usbReapResponse", nullptr); },
    .usbMonitorInputEndpoint = [](UsbDevice *, uint8_t, int (*)(const MonitorNotice *), void *) { return false; },
};

// Starts out with the Linux operations, not the table above. With constinit the record is set up
// at compile time, so initializers in other source files can already use it.
constinit InstalledRecord<UsbPlatformOperations> installedUsbPlatform(linuxUsbOperations);
