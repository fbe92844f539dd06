// The CP2101 converter: settings are vendor properties of the interface,
// and each one is read back, since the chip accepts values it then rounds.
#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "io/usb/usb_serial.h"

namespace {

// Turns serial settings into vendor control requests to the interface, with getProperty and
// setProperty as the only way to the chip. Baud rate, line control and flow control are written,
// read back and compared, and a difference counts as failure; modem lines and the interface state
// are only written. Nothing is remembered here between calls, so the flow control code first reads
// the chip's current block and changes just the bits it handles.
constexpr uint8_t CP2101_SET_INTERFACE_STATE = 0x00;
constexpr uint8_t CP2101_SET_BAUD_DIVISOR = 0x01;
constexpr uint8_t CP2101_GET_BAUD_DIVISOR = 0x02;
constexpr uint8_t CP2101_SET_LINE_CONTROL = 0x03;
constexpr uint8_t CP2101_GET_LINE_CONTROL = 0x04;
constexpr uint8_t CP2101_SET_MODEM_HANDSHAKE = 0x07;
constexpr uint8_t CP2101_SET_FLOW_CONTROL = 0x13;
constexpr uint8_t CP2101_GET_FLOW_CONTROL = 0x14;
constexpr uint8_t CP2101_GET_BAUD_RATE = 0x1D;
constexpr uint8_t CP2101_SET_BAUD_RATE = 0x1E;

// A rate is accepted only if it divides this base without remainder: 9600 gives divisor 384 and
// 115200 gives 32, while 500000 leaves a remainder and is refused.
constexpr unsigned cp2101BaudBase = 3686400;
constexpr size_t cp2101FlowControlSize = 16;

// Returns the number of bytes received, which may be less than size, or -1 when the transfer
// failed. Callers that need a whole value have to compare the count themselves.
ssize_t getProperty(UsbDevice *device, uint8_t property, void *buffer, uint16_t size) {
  logPrintf(LOG_CATEGORY(USB_IO), "getting CP2101 property: %02X", property);
  ssize_t count =
      usbControlRead(device, UsbControlRecipient_Interface, UsbControlType_Vendor, property, 0, 0, buffer, size, 1000);
  if (count == -1) return -1;
  // A short reply leaves the tail of the buffer unset, so it is cleared here; cp2101SetFlowControl
  // copies its full block whatever the count was. The -1 case must be gone by now, or the clearing
  // would start before the buffer.
  if (count < size) std::memset(static_cast<unsigned char *>(buffer) + count, 0, size - count);
  logHexBytes(LOG_CATEGORY(USB_IO), "CP2101 property input", buffer, count);
  return count;
}

// Small settings travel in value with no data stage (size 0, data null); larger ones go in data
// with value 0. A true result means only that the transfer went through, not that the chip took
// the setting as given.
bool setProperty(UsbDevice *device, uint8_t property, uint16_t value, const void *data, uint16_t size) {
  logPrintf(LOG_CATEGORY(USB_IO), "setting CP2101 property: %02X %04X", property, value);
  if (size) logHexBytes(LOG_CATEGORY(USB_IO), "CP2101 property output", data, size);
  return usbControlWrite(device, UsbControlRecipient_Interface, UsbControlType_Vendor, property, value, 0, data, size,
                         1000) != -1;
}

// Each byte is widened before its shift, so that a high top byte cannot run into the sign bit of
// an int. The bytes 00 C2 01 00 give 0x0001C200, which is 115200.
uint32_t littleEndian32(const unsigned char *bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The inverse of littleEndian32, independent of the host's byte order: 9600 is 0x2580 and becomes
// 80 25 00 00.
void putLittleEndian32(unsigned char *bytes, uint32_t value) {
  for (int index = 0; index < 4; index += 1) bytes[index] = uint8_t(value >> (8 * index));
}

// Succeeds only if both the rate and the divisor read back exactly as expected. A wrong size or
// value sets errno to EIO, while a failed transfer leaves errno alone.
bool verifyBaud(UsbDevice *device, unsigned baud, unsigned divisor) {
  logPrintf(LOG_CATEGORY(USB_IO), "verifying CP2101 baud rate");
  unsigned char rate[4];
  ssize_t count = getProperty(device, CP2101_GET_BAUD_RATE, rate, sizeof(rate));
  if (count == -1) {
    logPrintf(LOG_WARNING, "unable to get CP2101 baud rate: %s", strerror(errno));
    return false;
  }
  // A short reply was padded with zeros by getProperty and could pass for a real number, so the
  // size is checked before the value.
  if (count != sizeof(rate)) {
    logPrintf(LOG_WARNING, "unexpected CP2101 baud rate size: %d", int(count));
    errno = EIO;
    return false;
  }
  if (littleEndian32(rate) != baud) {
    logPrintf(LOG_WARNING, "unexpected CP2101 baud rate value: Expected:%lu Actual:%lu", (unsigned long)baud,
              (unsigned long)littleEndian32(rate));
    errno = EIO;
    return false;
  }

  logPrintf(LOG_CATEGORY(USB_IO), "verifying CP2101 baud divisor");
  unsigned char word[2];
  count = getProperty(device, CP2101_GET_BAUD_DIVISOR, word, sizeof(word));
  if (count == -1) {
    logPrintf(LOG_WARNING, "unable to get CP2101 baud divisor: %s", strerror(errno));
    return false;
  }
  if (count != sizeof(word)) {
    logPrintf(LOG_WARNING, "unexpected CP2101 baud divisor size: %d", int(count));
    errno = EIO;
    return false;
  }
  unsigned actual = usbGetLittleEndian16(word);
  if (actual != divisor) {
    logPrintf(LOG_WARNING, "unexpected CP2101 baud divisor value: Expected:%u Actual:%u", divisor, actual);
    errno = EIO;
    return false;
  }
  return true;
}

// Tries the direct rate request first and falls back to the divisor request when the write or its
// verification fails. A rate that doesn't divide the base is refused with EINVAL before anything
// is sent.
bool cp2101SetBaud(UsbDevice *device, unsigned baud) {
  unsigned divisor = baud ? cp2101BaudBase / baud : 0;
  // The product undoes the integer division and so exposes a remainder: 500000 gives divisor 7,
  // and 7 times 500000 is 3500000, not 3686400. Zero is tested first because its divisor is only a
  // placeholder.
  if (baud == 0 || baud * divisor != cp2101BaudBase) {
    logPrintf(LOG_WARNING, "unsupported CP2101 baud: %u", baud);
    errno = EINVAL;
    return false;
  }

  logPrintf(LOG_CATEGORY(USB_IO), "setting CP2101 baud rate: %u", baud);
  unsigned char rate[4];
  putLittleEndian32(rate, baud);
  bool ok = setProperty(device, CP2101_SET_BAUD_RATE, 0, rate, sizeof(rate));
  if (!ok) logPrintf(LOG_WARNING, "unable to set CP2101 baud rate: %s", strerror(errno));
  // A failed verification is not final here: control falls through to the divisor request, and the
  // second verification decides the result.
  if (ok && verifyBaud(device, baud, divisor)) return true;

  // Older parts know only the divisor.
  logPrintf(LOG_CATEGORY(USB_IO), "setting CP2101 baud divisor: %u", divisor);
  if (!setProperty(device, CP2101_SET_BAUD_DIVISOR, uint16_t(divisor), nullptr, 0)) {
    logPrintf(LOG_WARNING, "unable to set CP2101 baud divisor: %s", strerror(errno));
    return false;
  }
  return verifyBaud(device, baud, divisor);
}

// Goes through all three settings before giving up, so that the log names each unsupported one;
// nothing is sent unless all of them are accepted.
bool cp2101SetDataFormat(UsbDevice *device, unsigned dataBits, unsigned stopBits, unsigned parity) {
  bool ok = true;
  if (dataBits < 5 || dataBits > 8) {
    logPrintf(LOG_WARNING, "unsupported CP2101 data bits: %u", dataBits);
    ok = false;
  }

  unsigned parityCode = 0;
  switch (parity) {
    case SERIAL_PARITY_NONE:
      parityCode = 0;
      break;
    case SERIAL_PARITY_ODD:
      parityCode = 1;
      break;
    case SERIAL_PARITY_EVEN:
      parityCode = 2;
      break;
    case SERIAL_PARITY_MARK:
      parityCode = 3;
      break;
    case SERIAL_PARITY_SPACE:
      parityCode = 4;
      break;
    default:
      logPrintf(LOG_WARNING, "unsupported CP2101 parity: %u", parity);
      ok = false;
  }

  unsigned stopCode = 0;
  if (stopBits == 1) {
    stopCode = 0;
  } else if (stopBits == 3) {
    // The codes don't follow the numeric order of stopBits: 3 is coded as 1, and 2 is coded as 2.
    stopCode = 1;
  } else if (stopBits == 2) {
    stopCode = 2;
  } else {
    logPrintf(LOG_WARNING, "unsupported CP2101 stop bits: %u", stopBits);
    ok = false;
  }

  if (ok) {
    // Data bits fill the high byte, parity the upper half of the low byte and stop bits the lower
    // half. Seven data bits, odd parity and stopBits 2 give 0x0700 + 0x10 + 2 = 0x0712.
    uint16_t lineControl = uint16_t(dataBits << 8 | parityCode << 4 | stopCode);
    logPrintf(LOG_CATEGORY(USB_IO), "setting CP2101 line control: 0X%04X", lineControl);
    if (!setProperty(device, CP2101_SET_LINE_CONTROL, lineControl, nullptr, 0)) {
      logPrintf(LOG_WARNING, "unable to set CP2101 line control: %s", strerror(errno));
      ok = false;
    } else {
      logPrintf(LOG_CATEGORY(USB_IO), "verifying CP2101 line control");
      unsigned char word[2];
      ssize_t count = getProperty(device, CP2101_GET_LINE_CONTROL, word, sizeof(word));
      if (count == -1) {
        logPrintf(LOG_WARNING, "unable to get CP2101 line control: %s", strerror(errno));
        ok = false;
      } else if (count != sizeof(word)) {
        logPrintf(LOG_WARNING, "unexpected CP2101 line control size: %d", int(count));
        ok = false;
      } else if (usbGetLittleEndian16(word) != lineControl) {
        logPrintf(LOG_WARNING, "unexpected CP2101 line control value: Expected:0X%04X Actual:0X%04X", lineControl,
                  usbGetLittleEndian16(word));
        ok = false;
      }
    }
  }

  // Callers see EINVAL for each kind of failure, a failed transfer included; only the log tells
  // them apart. Setting it last also keeps the logging calls from changing it.
  if (!ok) errno = EINVAL;
  return ok;
}

// A read, modify and write of the chip's block: only selected bits of the first two 32-bit words
// change, and the remaining bytes go back as they were read.
bool cp2101SetFlowControl(UsbDevice *device, unsigned flow) {
  logPrintf(LOG_CATEGORY(USB_IO), "getting CP2101 flow control");
  unsigned char old[cp2101FlowControlSize];
  ssize_t size = getProperty(device, CP2101_GET_FLOW_CONTROL, old, sizeof(old));
  if (size <= 0) {
    logPrintf(LOG_WARNING, "unable to get CP2101 flow control");
    return false;
  }

  unsigned char block[cp2101FlowControlSize];
  std::memcpy(block, old, sizeof(block));
  uint32_t handshake = littleEndian32(&block[0]);
  uint32_t replace = littleEndian32(&block[4]);

  // Works on copies of the two words. With both words zero and flow 0x03, handshake becomes 0x01
  // and then 0x09, and replace becomes 0x40 and then 0x41.
  handshake = (handshake & ~0x03u) | 0x01;
  if (flow & 0x02) {
    handshake |= 0x08;
  } else {
    handshake &= ~0x08u;
  }
  replace = (replace & ~0xC0u) | ((flow & 0x08) ? 0xC0 : 0x40);
  if (flow & 0x01) {
    replace |= 0x01;
  } else {
    replace &= ~0x01u;
  }
  if (flow & 0x10) {
    replace |= 0x02;
  } else {
    replace &= ~0x02u;
  }

  // This stands before the block is changed or sent, so a flow value with an unknown bit leaves
  // the chip's settings as they were.
  if (unsigned unsupported = flow & ~(0x01u | 0x02u | 0x08u | 0x10u)) {
    logPrintf(LOG_WARNING, "unsupported CP2101 flow control: %02X", unsupported);
    errno = EINVAL;
    return false;
  }
  putLittleEndian32(&block[0], handshake);
  putLittleEndian32(&block[4], replace);

  if (std::memcmp(block, old, size_t(size)) == 0) logPrintf(LOG_CATEGORY(USB_IO), "CP2101 flow control unchanged");
  logPrintf(LOG_CATEGORY(USB_IO), "setting CP2101 flow control");
  // Only as many bytes are sent as the chip returned for its own block, which may be fewer than
  // the 16 reserved here.
  if (!setProperty(device, CP2101_SET_FLOW_CONTROL, 0, block, uint16_t(size))) {
    logPrintf(LOG_WARNING, "unable to set CP2101 flow control: %s", strerror(errno));
    return false;
  }

  logPrintf(LOG_CATEGORY(USB_IO), "verifying CP2101 flow control");
  unsigned char actual[cp2101FlowControlSize];
  ssize_t count = getProperty(device, CP2101_GET_FLOW_CONTROL, actual, sizeof(actual));
  if (count == -1) {
    logPrintf(LOG_WARNING, "unable to get CP2101 flow control: %s", strerror(errno));
    return false;
  }
  // The reply must be as long as the first one, since the comparison below covers exactly that
  // many bytes.
  if (count != size) {
    logPrintf(LOG_WARNING, "unexpected CP2101 flow control size: %d", int(count));
    errno = EIO;
    return false;
  }
  if (std::memcmp(actual, block, size_t(size)) != 0) {
    logPrintf(LOG_WARNING, "unexpected CP2101 flow control data");
    logHexBytes(LOG_WARNING, "expected flow control", block, size_t(size));
    logHexBytes(LOG_WARNING, "actual flow control", actual, size_t(count));
    errno = EIO;
    return false;
  }
  return true;
}

// The high byte marks the line concerned and the low byte holds its state, so one line can be
// named without the other. DTR high gives 0x0101, RTS high 0x0202 and RTS low 0x0200. Other states
// are refused, as a larger number would spill into neighbouring bits.
bool cp2101SetModemLine(UsbDevice *device, const char *name, unsigned line, int state) {
  if (state != 0 && state != 1) {
    logPrintf(LOG_WARNING, "unsupported CP2101 %s state: %d", name, state);
    errno = EINVAL;
    return false;
  }
  logPrintf(LOG_CATEGORY(USB_IO), "setting CP2101 %s state: %s", name, state ? "high" : "low");
  return setProperty(device, CP2101_SET_MODEM_HANDSHAKE, uint16_t((1u << (line + 8)) | (unsigned(state) << line)),
                     nullptr, 0);
}

bool cp2101SetDtrState(UsbDevice *device, int state) { return cp2101SetModemLine(device, "DTR", 0, state); }
bool cp2101SetRtsState(UsbDevice *device, int state) { return cp2101SetModemLine(device, "RTS", 1, state); }

// The interface is disabled before it is enabled, and a failure of the first request keeps the
// second from being sent.
bool cp2101EnableAdapter(UsbDevice *device) {
  logPrintf(LOG_CATEGORY(USB_IO), "setting CP2101 interface state: %s", "disabled");
  if (!setProperty(device, CP2101_SET_INTERFACE_STATE, 0, nullptr, 0)) return false;
  logPrintf(LOG_CATEGORY(USB_IO), "setting CP2101 interface state: %s", "enabled");
  return setProperty(device, CP2101_SET_INTERFACE_STATE, 1, nullptr, 0);
}

}  // namespace

const UsbAdapterMethods usbSerialOperations_CP2101 = {
    .name = "CP2101",
    .setBaud = cp2101SetBaud,
    .setDataFormat = cp2101SetDataFormat,
    .setFlowControl = cp2101SetFlowControl,
    .setDtrState = cp2101SetDtrState,
    .setRtsState = cp2101SetRtsState,
    .enableAdapter = cp2101EnableAdapter,
};
