// HID descriptors, report descriptors and report requests.
#include "io/usb/usb_hid.h"

#include <cerrno>
#include <cstdlib>

#include "core/log.h"

namespace {

constexpr uint8_t HID_REQUEST_GET_REPORT = 0x01;
constexpr uint8_t HID_REQUEST_SET_REPORT = 0x09;
// The report type fills the high byte of the request value and the report identifier the low byte,
// so the two combine by OR. Feature report 2 becomes 0x0302.
constexpr uint16_t HID_REPORT_INPUT = 0x0100;
constexpr uint16_t HID_REPORT_OUTPUT = 0x0200;
constexpr uint16_t HID_REPORT_FEATURE = 0x0300;

}  // namespace

// Walks the descriptors from the start and returns the first whose type byte, at offset 1, says
// HID. The result points into the device's descriptors and is not for the caller to free.
const unsigned char *usbHidDescriptor(UsbDevice *device) {
  for (const unsigned char *descriptor = usbNextDescriptor(device, nullptr); descriptor;
       descriptor = usbNextDescriptor(device, descriptor)) {
    if (descriptor[1] == USB_DESCRIPTOR_TYPE_HID) return descriptor;
  }
  logPrintf(LOG_WARNING, "USB: HID descriptor not found");
  errno = ENOENT;
  return nullptr;
}

// Looks up the type and length of a class descriptor in the HID descriptor, then reads that many
// bytes from the interface. On success the caller owns the buffer at *address and must free it; on
// failure *address is left alone. The result is the number of bytes read, which may be below the
// announced length.
ssize_t usbHidReportDescriptor(UsbDevice *device, uint8_t interface, unsigned index, void **address, int timeout) {
  const unsigned char *hid = usbHidDescriptor(device);
  if (!hid) return -1;

  // A count that claims more class descriptors than the HID descriptor
  // holds is cut to what is there.
  unsigned count = hid[0] >= 6 ? hid[5] : 0;
  // The fixed part takes 6 bytes and each entry 3, so a length of 9 has room for one entry, even
  // if the count says two. A descriptor shorter than 6 bytes has none, which also keeps the
  // subtraction from wrapping.
  unsigned room = hid[0] >= 6 ? (hid[0] - 6) / 3 : 0;
  if (count > room) count = room;
  if (index >= count) {
    logPrintf(LOG_WARNING, "USB report descriptor not found: %u[%u]", interface, index);
    errno = ENOENT;
    return -1;
  }

  // An entry is a type byte followed by a 16-bit length; entry 1 starts at offset 9.
  const unsigned char *entry = hid + 6 + 3 * index;
  uint8_t type = entry[0];
  uint16_t length = usbGetLittleEndian16(entry + 1);
  // malloc may return null for size zero, which would look like a lack of memory.
  void *buffer = std::malloc(length ? length : 1);
  if (!buffer) {
    logOutOfMemory();
    return -1;
  }

  ssize_t result =
      usbControlRead(device, UsbControlRecipient_Interface, UsbControlType_Standard, USB_REQUEST_GET_DESCRIPTOR,
                     uint16_t(type << 8 | index), interface, buffer, length, timeout);
  if (result == -1) {
    std::free(buffer);
    return -1;
  }
  *address = buffer;
  return result;
}

// Walks the items of a report descriptor and collects sizes, counts and limits that follow the
// wanted Report ID. Collection ends at the next Report ID or at an item of another kind. Values
// given before the Report ID are not collected. The description is written only after a match, so
// it has no meaning when the result is false.
bool hidFindReport(const unsigned char *items, size_t size, unsigned char report, HidReportDescription *description) {
  static const unsigned char dataSizes[] = {0, 1, 2, 4};
  bool found = false;
  size_t offset = 0;

  while (offset < size) {
    unsigned char prefix = items[offset++];
    // The low two bits of the prefix code the data length, where 3 means four bytes: prefix 0x95
    // has one data byte, 0x96 has two.
    size_t length = dataSizes[prefix & 0x03];
    // An item that runs past the end makes the whole search fail, even after a match. As offset
    // never exceeds size, the subtraction can't wrap.
    if (length > size - offset) return false;

    uint32_t value = 0;
    for (size_t index = 0; index < length; index += 1) value |= uint32_t(items[offset + index]) << (8 * index);
    offset += length;

    // Masking off the length bits leaves the item's kind, so 0x75 and 0x76 are both handled as
    // 0x74.
    switch (prefix & 0xFC) {
      case 0x84:  // Report ID
        if (found) return true;
        if (value == report) {
          *description = {};
          description->reportIdentifier = report;
          found = true;
        }
        break;

      case 0x74:
      case 0x94:
      case 0x14:
      case 0x24:
        if (found) {
          switch (prefix & 0xFC) {
            case 0x74:
              description->reportSize = value;
              break;
            case 0x94:
              description->reportCount = value;
              break;
            case 0x14:
              description->logicalMinimum = value;
              break;
            default:
              description->logicalMaximum = value;
              break;
          }
          // Records which values were present, since zero alone can't tell. The bit number is the
          // prefix without its length bits: 0x74 gives 29 and 0x94 gives 37, which is why the mask
          // needs 64 bits.
          description->defined |= uint64_t(1) << (prefix >> 2);
        }
        break;

      default:
        if (found) return true;
        break;
    }
  }
  return found;
}

// Gives the buffer size for a report, including the leading identifier byte. Both count and size
// must have been defined; otherwise the result is false and *reportSize is 0.
bool usbHidReportSize(const void *items, size_t size, unsigned char report, size_t *reportSize) {
  *reportSize = 0;
  HidReportDescription description;
  if (!hidFindReport(static_cast<const unsigned char *>(items), size, report, &description)) {
    logPrintf(LOG_WARNING, "HID report not found: %02X", report);
    return false;
  }
  if (!(description.defined & (uint64_t(1) << HID_ITEM_REPORT_COUNT))) {
    logPrintf(LOG_WARNING, "HID report count not defined: %02X", report);
    return false;
  }
  if (!(description.defined & (uint64_t(1) << HID_ITEM_REPORT_SIZE))) {
    logPrintf(LOG_WARNING, "HID report size not defined: %02X", report);
    return false;
  }

  // Bits are rounded up to whole bytes: 3 fields of 5 bits are 15 bits, so 2 bytes, and
  // *reportSize becomes 3. The product is taken in 64 bits because two 32-bit values could
  // overflow.
  unsigned long bytes = (uint64_t(description.reportCount) * description.reportSize + 7) / 8;
  logPrintf(LOG_CATEGORY(USB_IO), "HID report size: %02X = %lu", report, bytes);
  *reportSize = bytes + 1;
  return true;
}

// Asks for an input report over the control pipe, so it does not touch the input endpoint or its
// queued requests. Report 5 is requested with the value 0x0105.
ssize_t usbGetHidReport(UsbDevice *device, uint8_t interface, unsigned char report, void *buffer, uint16_t size,
                        int timeout) {
  return usbControlRead(device, UsbControlRecipient_Interface, UsbControlType_Class, HID_REQUEST_GET_REPORT,
                        HID_REPORT_INPUT | report, interface, buffer, size, timeout);
}

// Sends an output report over the control pipe; report 4 goes out with the value 0x0204. The
// identifier here fills only the request value, and data is passed on unchanged.
ssize_t usbSetHidReport(UsbDevice *device, uint8_t interface, unsigned char report, const void *data, uint16_t size,
                        int timeout) {
  return usbControlWrite(device, UsbControlRecipient_Interface, UsbControlType_Class, HID_REQUEST_SET_REPORT,
                         HID_REPORT_OUTPUT | report, interface, data, size, timeout);
}

// Uses the same request as usbGetHidReport; only the type in the high byte tells the device that a
// feature report is meant.
ssize_t usbGetHidFeature(UsbDevice *device, uint8_t interface, unsigned char report, void *buffer, uint16_t size,
                         int timeout) {
  return usbControlRead(device, UsbControlRecipient_Interface, UsbControlType_Class, HID_REQUEST_GET_REPORT,
                        HID_REPORT_FEATURE | report, interface, buffer, size, timeout);
}

ssize_t usbSetHidFeature(UsbDevice *device, uint8_t interface, unsigned char report, const void *data, uint16_t size,
                         int timeout) {
  return usbControlWrite(device, UsbControlRecipient_Interface, UsbControlType_Class, HID_REQUEST_SET_REPORT,
                         HID_REPORT_FEATURE | report, interface, data, size, timeout);
}
