#pragma once
// What the USB core needs of the system, as one record of operations. The
// shipped form reports every operation as unsupported and finds no device.
#include <sys/types.h>
#include <cstddef>
#include <cstdint>

#include "core/installed_record.h"

struct MonitorNotice;
struct UsbDevice;
struct UsbEndpoint;
struct UsbDeviceExtension;
struct UsbEndpointExtension;

// The USB core's test of each device the search finds: true keeps it.
using UsbDeviceChooser = bool (*)(UsbDevice *device, void *data);

struct UsbResponse {
  void *context;
  void *buffer;
  size_t size;
  ssize_t count;
};

struct UsbPlatformOperations {
  const char *name;
  UsbDevice *(*usbSearchDevices)(UsbDeviceChooser chooser, void *data);
  bool (*usbReadDeviceDescriptor)(UsbDevice *device);
  void (*usbDeallocateDeviceExtension)(UsbDeviceExtension *extension);
  bool (*usbDisableAutosuspend)(UsbDevice *device);
  bool (*usbSetConfiguration)(UsbDevice *device, uint8_t configuration);
  bool (*usbClaimInterface)(UsbDevice *device, uint8_t interface);
  bool (*usbReleaseInterface)(UsbDevice *device, uint8_t interface);
  bool (*usbSetAlternative)(UsbDevice *device, uint8_t interface, uint8_t alternative);
  bool (*usbClearHalt)(UsbDevice *device, uint8_t endpointAddress);
  ssize_t (*usbControlTransfer)(UsbDevice *device, uint8_t direction, uint8_t recipient, uint8_t type, uint8_t request,
                                uint16_t value, uint16_t index, void *buffer, uint16_t length, int timeout);
  bool (*usbAllocateEndpointExtension)(UsbEndpoint *endpoint);
  void (*usbDeallocateEndpointExtension)(UsbEndpointExtension *extension);
  ssize_t (*usbReadEndpoint)(UsbDevice *device, uint8_t endpointNumber, void *buffer, size_t length, int timeout);
  ssize_t (*usbWriteEndpoint)(UsbDevice *device, uint8_t endpointNumber, const void *data, size_t length, int timeout);
  void *(*usbSubmitRequest)(UsbDevice *device, uint8_t endpointAddress, void *buffer, size_t length, void *context);
  bool (*usbCancelRequest)(UsbDevice *device, void *request);
  void *(*usbReapResponse)(UsbDevice *device, uint8_t endpointAddress, UsbResponse *response, bool wait);
  bool (*usbMonitorInputEndpoint)(UsbDevice *device, uint8_t endpointNumber,
                                  int (*callback)(const MonitorNotice *notice), void *data);
};

extern const UsbPlatformOperations unsupportedUsbOperations;
// usbfs and sysfs (io/usb/usb_posix.cpp).
extern const UsbPlatformOperations linuxUsbOperations;

// Linux's unless a scope installs another.
extern InstalledRecord<UsbPlatformOperations> installedUsbPlatform;
inline const UsbPlatformOperations &getUsbPlatform() { return installedUsbPlatform.get(); }

// Installs another record for the life of the scope.
using UsbPlatformScope = InstalledRecordScope<UsbPlatformOperations, installedUsbPlatform>;
