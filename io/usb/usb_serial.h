/*
 * Each converter chip is described by a table of functions, and a device's vendor and product
 * select the table. usbSetSerialOperations picks it and creates the chip's private data;
 * usbApplySerialParameters then sends line settings through it, so it has to come second.
 */
#pragma once
// USB-serial adapters: the converter chips that many displays sit behind,
// recognised by vendor and product (or a communications-class device), each
// with its own requests for the line settings and, where the chip needs it,
// framing of input and output.
#include <sys/types.h>
#include <cstddef>
#include <cstdint>

#include "io/serial/serial_parameters.h"
#include "io/usb/usb.h"

// Null members mark what a chip does not offer, and the code that applies settings skips them.
struct UsbAdapterMethods {
  const char *name = nullptr;
  // Runs once when the adapter is chosen; the result is kept in device->serialData.
  bool (*makeData)(UsbDevice *device, void **data) = nullptr;
  void (*destroyData)(void *data) = nullptr;
  // If present, takes all settings in one call and the narrower setters are not used.
  bool (*setLineConfiguration)(UsbDevice *device, unsigned baud, unsigned dataBits, unsigned stopBits, unsigned parity,
                               unsigned flowControl) = nullptr;
  // If present, replaces setBaud and setDataFormat; flow control still goes separately.
  bool (*setLineProperties)(UsbDevice *device, unsigned baud, unsigned dataBits, unsigned stopBits,
                            unsigned parity) = nullptr;
  bool (*setBaud)(UsbDevice *device, unsigned baud) = nullptr;
  bool (*setDataFormat)(UsbDevice *device, unsigned dataBits, unsigned stopBits, unsigned parity) = nullptr;
  bool (*setFlowControl)(UsbDevice *device, unsigned flow) = nullptr;
  bool (*setDtrState)(UsbDevice *device, int state) = nullptr;
  bool (*setRtsState)(UsbDevice *device, int state) = nullptr;
  bool (*enableAdapter)(UsbDevice *device) = nullptr;
  // Registered on the device before makeData runs.
  bool (*inputFilter)(UsbInputFilterData *data) = nullptr;
  ssize_t (*writeData)(UsbDevice *device, const void *data, size_t size) = nullptr;
};

constexpr uint32_t USB_SERIAL_ADAPTER_GENERIC_CHIP = 0x01;

struct UsbSerialAdapter {
  const UsbAdapterMethods *operations;
  uint16_t vendor;
  // 0: any product of the vendor.
  uint16_t product;
  uint32_t flags;
};

extern const UsbAdapterMethods usbSerialOperations_CDC_ACM;
extern const UsbAdapterMethods usbSerialOperations_Belkin;
extern const UsbAdapterMethods usbSerialOperations_CP2101;
extern const UsbAdapterMethods usbSerialOperations_CP2110;
extern const UsbAdapterMethods usbSerialOperations_FTDI_SIO;
extern const UsbAdapterMethods usbSerialOperations_FTDI_FT8U232AM;
extern const UsbAdapterMethods usbSerialOperations_FTDI_FT232BM;

extern const UsbSerialAdapter usbSerialAdapterTable[];
extern const size_t usbSerialAdapterCount;

// Returns null when no row matches.
const UsbSerialAdapter *usbFindSerialAdapter(const UsbDeviceDescriptor *descriptor);
// Also succeeds for a device that has no adapter, leaving its operations null.
bool usbSetSerialOperations(UsbDevice *device);
bool usbApplySerialParameters(UsbDevice *device, const SerialParameters *parameters);
const UsbAdapterMethods *usbGetSerialOperations(UsbDevice *device);
bool usbSkipInitialBytes(UsbInputFilterData *data, size_t count);
