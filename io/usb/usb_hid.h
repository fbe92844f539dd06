#pragma once
// HID-class support: the HID descriptor, report descriptors, the size of one
// report, and the report requests.
#include <sys/types.h>
#include <cstddef>
#include <cstdint>

#include "io/usb/usb.h"

struct HidReportDescription {
  uint64_t defined;
  uint32_t reportCount;
  uint32_t reportSize;
  uint32_t logicalMinimum;
  uint32_t logicalMaximum;
  uint8_t reportIdentifier;
};

// The bits of HidReportDescription::defined, by item tag (prefix >> 2).
constexpr unsigned HID_ITEM_REPORT_SIZE = 0x74 >> 2;
constexpr unsigned HID_ITEM_REPORT_COUNT = 0x94 >> 2;
constexpr unsigned HID_ITEM_LOGICAL_MINIMUM = 0x14 >> 2;
constexpr unsigned HID_ITEM_LOGICAL_MAXIMUM = 0x24 >> 2;

const unsigned char *usbHidDescriptor(UsbDevice *device);
// The allocated descriptor goes to *address; the caller frees it.
ssize_t usbHidReportDescriptor(UsbDevice *device, uint8_t interface, unsigned index, void **address, int timeout);
bool hidFindReport(const unsigned char *items, size_t size, unsigned char report, HidReportDescription *description);
bool usbHidReportSize(const void *items, size_t size, unsigned char report, size_t *reportSize);

ssize_t usbGetHidReport(UsbDevice *device, uint8_t interface, unsigned char report, void *buffer, uint16_t size,
                        int timeout);
ssize_t usbSetHidReport(UsbDevice *device, uint8_t interface, unsigned char report, const void *data, uint16_t size,
                        int timeout);
ssize_t usbGetHidFeature(UsbDevice *device, uint8_t interface, unsigned char report, void *buffer, uint16_t size,
                         int timeout);
ssize_t usbSetHidFeature(UsbDevice *device, uint8_t interface, unsigned char report, const void *data, uint16_t size,
                         int timeout);
