// The Belkin converter: one vendor request to the device per setting.
#include <cerrno>

#include "core/log.h"
#include "io/usb/usb_serial.h"

namespace {

// Checks each serial setting, translates it to the converter's code and sends it as a vendor
// request that carries the code in its value field and no data. Unsupported values are refused
// with EINVAL before their own request goes out, except for unknown flow control bits, which are
// just logged. No state is kept between calls.
bool belkinRequest(UsbDevice *device, uint8_t request, uint16_t value) {
  logPrintf(LOG_CATEGORY(USB_IO), "Belkin request: %02X %04X %04X", request, value, 0);
  return usbControlWrite(device, UsbControlRecipient_Device, UsbControlType_Vendor, request, value, 0, nullptr, 0,
                         1000) != -1;
}

// Always false, so a setter can log, set errno and return in one statement. The format must take
// one unsigned value.
bool refuse(const char *format, unsigned value) {
  logPrintf(LOG_WARNING, format, value);
  errno = EINVAL;
  return false;
}

bool belkinSetBaud(UsbDevice *device, unsigned baud) {
  const unsigned base = 230400;
  // The device takes a divisor of 230400, so the rate must divide it exactly: 9600 gives 24, while
  // 7000 leaves a remainder and is refused. Testing for zero first avoids a division by zero.
  if (baud == 0 || base % baud != 0) return refuse("unsupported Belkin baud: %u", baud);
  return belkinRequest(device, 0, uint16_t(base / baud));
}

// Sends three requests in turn, each after its own check, so a refused parity comes after data
// bits and stop bits were already set.
bool belkinSetDataFormat(UsbDevice *device, unsigned dataBits, unsigned stopBits, unsigned parity) {
  if (dataBits < 5 || dataBits > 8) return refuse("unsupported Belkin data bits: %u", dataBits);
  // The code counts from 5 bits: 8 data bits are sent as 3.
  if (!belkinRequest(device, 2, uint16_t(dataBits - 5))) return false;

  uint16_t stopCode;
  if (stopBits == 1) {
    stopCode = 0;
  } else if (stopBits == 2) {
    stopCode = 1;
  } else {
    return refuse("unsupported Belkin stop bits: %u", stopBits);
  }
  if (!belkinRequest(device, 1, stopCode)) return false;

  uint16_t parityCode;
  switch (parity) {
    case SERIAL_PARITY_NONE:
      parityCode = 0;
      break;
    case SERIAL_PARITY_EVEN:
      parityCode = 1;
      break;
    case SERIAL_PARITY_ODD:
      parityCode = 2;
      break;
    case SERIAL_PARITY_MARK:
      parityCode = 3;
      break;
    case SERIAL_PARITY_SPACE:
      parityCode = 4;
      break;
    default:
      return refuse("unsupported Belkin parity: %u", parity);
  }
  return belkinRequest(device, 3, parityCode);
}

bool belkinSetFlowControl(UsbDevice *device, unsigned flow) {
  // Pairs of one flow control bit and the device's bit for it; the two sets are ordered
  // differently, so a shift would not do.
  static const struct {
    unsigned flow;
    uint16_t belkin;
  } translations[] = {{0x02, 0x001}, {0x04, 0x002}, {0x80, 0x004}, {0x40, 0x008},
                      {0x20, 0x010}, {0x08, 0x020}, {0x01, 0x080}, {0x10, 0x100}};
  uint16_t value = 0;
  for (const auto &translation : translations) {
    // Bits add up: flow 0x03 gives 0x001 from 0x02 and 0x080 from 0x01, so 0x081 is sent.
    if (flow & translation.flow) value |= translation.belkin;
  }
  if (unsigned unsupported = flow & ~0xFFu)
    logPrintf(LOG_WARNING, "unsupported Belkin flow control: %02X", unsupported);
  return belkinRequest(device, 16, value);
}

// Shared by DTR and RTS, which differ in request number and message. The format needs %d, as the
// state is signed.
bool belkinSetModemLine(UsbDevice *device, const char *format, uint8_t request, int state) {
  if (state != 0 && state != 1) {
    logPrintf(LOG_WARNING, format, state);
    errno = EINVAL;
    return false;
  }
  return belkinRequest(device, request, uint16_t(state));
}

bool belkinSetDtrState(UsbDevice *device, int state) {
  return belkinSetModemLine(device, "Unsupported Belkin DTR state: %d", 10, state);
}

bool belkinSetRtsState(UsbDevice *device, int state) {
  return belkinSetModemLine(device, "Unsupported Belkin RTS state: %d", 11, state);
}

}  // namespace

const UsbAdapterMethods usbSerialOperations_Belkin = {
    .name = "Belkin",
    .setBaud = belkinSetBaud,
    .setDataFormat = belkinSetDataFormat,
    .setFlowControl = belkinSetFlowControl,
    .setDtrState = belkinSetDtrState,
    .setRtsState = belkinSetRtsState,
};
