// The CP2110 converter, a HID-class chip: its configuration goes as output
// reports on interface 0, and data travels in pieces led by a length byte.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "io/usb/usb_hid.h"
#include "io/usb/usb_serial.h"

namespace {

// Packs a complete line configuration into one HID report, so baud rate, format and flow control
// are set together and not by separate calls. Output data is cut into pieces with their length in
// front, and the input filter takes one leading byte off what arrives. Enabling the adapter is a
// report of its own.
constexpr unsigned char CP2110_REPORT_UART_ENABLE = 0x41;
constexpr unsigned char CP2110_REPORT_UART_CONFIGURATION = 0x50;
constexpr size_t cp2110PieceSize = 63;

// Always returns false, so that a check can log, set errno and leave in one statement. The format
// has to take exactly one unsigned argument.
bool refuse(const char *format, unsigned value) {
  logPrintf(LOG_WARNING, format, value);
  errno = EINVAL;
  return false;
}

// Each check returns before the report is sent, so a refused setting changes nothing on the chip.
// For 9600 baud, 8 data bits, 1 stop bit, no parity and no flow control the report is 50 00 00 25
// 80 00 00 03 00.
bool cp2110SetLineConfiguration(UsbDevice *device, unsigned baud, unsigned dataBits, unsigned stopBits, unsigned parity,
                                unsigned flowControl) {
  unsigned char report[9];
  report[0] = CP2110_REPORT_UART_CONFIGURATION;

  if (baud < 300 || baud > 500000) return refuse("unsupported CP2110 baud: %u", baud);
  // The rate goes high byte first, whatever the host's byte order.
  report[1] = uint8_t(baud >> 24);
  report[2] = uint8_t(baud >> 16);
  report[3] = uint8_t(baud >> 8);
  report[4] = uint8_t(baud);

  switch (parity) {
    case SERIAL_PARITY_NONE:
      report[5] = 0;
      break;
    case SERIAL_PARITY_EVEN:
      report[5] = 1;
      break;
    case SERIAL_PARITY_ODD:
      report[5] = 2;
      break;
    case SERIAL_PARITY_MARK:
      report[5] = 3;
      break;
    case SERIAL_PARITY_SPACE:
      report[5] = 4;
      break;
    default:
      return refuse("unsupported CP2110 parity: %u", parity);
  }

  if (flowControl == SERIAL_FLOW_NONE) {
    report[6] = 0;
  } else if (flowControl == SERIAL_FLOW_HARDWARE) {
    report[6] = 1;
  } else {
    return refuse("unsupported CP2110 flow control: %u", flowControl);
  }

  if (dataBits < 5 || dataBits > 8) return refuse("unsupported CP2110 data bits: %u", dataBits);
  report[7] = uint8_t(dataBits - 5);

  // The long stop form is one and a half bits with 5 data bits, two otherwise.
  if (stopBits == 1) {
    report[8] = 0;
  } else if (stopBits == (dataBits == 5 ? 3u : 2u)) {
    report[8] = 1;
  } else {
    return refuse("unsupported CP2110 stop bits: %u", stopBits);
  }

  return usbSetHidReport(device, 0, report[0], report, sizeof(report), 1000) != -1;
}

// The report number is passed as an argument and is also the first byte of the data, as for the
// configuration report.
bool cp2110EnableAdapter(UsbDevice *device) {
  const unsigned char report[] = {CP2110_REPORT_UART_ENABLE, 1};
  return usbSetHidReport(device, 0, report[0], report, sizeof(report), 1000) != -1;
}

bool cp2110InputFilter(UsbInputFilterData *data) { return usbSkipInitialBytes(data, 1); }

// Returns the size of the caller's data without the length bytes. On a failed transfer it returns
// -1, though earlier pieces may already be out; with size 0 it sends nothing.
ssize_t cp2110WriteData(UsbDevice *device, const void *data, size_t size) {
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  size_t offset = 0;
  while (offset < size) {
    // The length byte brings a full piece to 64 bytes. For 150 bytes the loop takes 63, 63 and 24,
    // and so writes 64, 64 and 25.
    size_t count = std::min(size - offset, cp2110PieceSize);
    unsigned char piece[cp2110PieceSize + 1];
    piece[0] = uint8_t(count);
    std::memcpy(piece + 1, bytes + offset, count);
    if (getUsbPlatform().usbWriteEndpoint(device, 2, piece, count + 1, 1000) == -1) return -1;
    offset += count;
  }
  return ssize_t(size);
}

}  // namespace

const UsbAdapterMethods usbSerialOperations_CP2110 = {
    .name = "CP2110",
    .setLineConfiguration = cp2110SetLineConfiguration,
    .enableAdapter = cp2110EnableAdapter,
    .inputFilter = cp2110InputFilter,
    .writeData = cp2110WriteData,
};
