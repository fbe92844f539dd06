// FTDI converters: vendor requests to the device for every setting; the
// later chips put two status bytes in front of each input chunk.
#include <cerrno>

#include "core/log.h"
#include "io/usb/usb_serial.h"

namespace {

// Sends each setting as a single vendor request whose value and index fields carry everything,
// with no data stage and no reading back. The three chips share the code for data format, flow
// control and modem lines; they differ in how a baud rate becomes a divisor word and in whether
// input is filtered. The method tables at the end pick the parts for each chip.
bool ftdiRequest(UsbDevice *device, uint8_t request, uint16_t value, uint16_t index) {
  logPrintf(LOG_CATEGORY(USB_IO), "FTDI request: %02X %04X %04X", request, value, index);
  return usbControlWrite(device, UsbControlRecipient_Device, UsbControlType_Vendor, request, value, index, nullptr, 0,
                         1000) != -1;
}

// The low half of the word goes into value and the high half into index. On the FT232BM 128000
// baud gives the word 0x10017, sent as value 0x0017 and index 0x0001.
bool ftdiSetBaudDivisor(UsbDevice *device, uint32_t word) {
  return ftdiRequest(device, 3, uint16_t(word & 0xFFFF), uint16_t(word >> 16));
}

bool refuseBaud(const char *chip, unsigned baud) {
  logPrintf(LOG_WARNING, "unsupported FTDI %s baud: %u", chip, baud);
  errno = EINVAL;
  return false;
}

// This chip takes a code, not a divisor, and the code is the rate's position in the list: 300 is
// 0, 9600 is 5, 115200 is 9. Reordering the list would change what is sent.
bool ftdiSioSetBaud(UsbDevice *device, unsigned baud) {
  static const unsigned rates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  for (uint32_t code = 0; code < sizeof(rates) / sizeof(rates[0]); code += 1) {
    if (rates[code] == baud) return ftdiSetBaudDivisor(device, code);
  }
  return refuseBaud("SIO", baud);
}

// Rates below 184 need a divisor wider than the chip's 14 bits, and 0
// would divide by nothing.
bool ftdiBaudInRange(unsigned baud) { return baud >= 184 && baud <= 3000000; }

// The divisor is counted in eighths: the whole part goes into the low 14 bits and the fraction
// into the two bits above. 9600 gives 2500 eighths, so 312 and a half, and the word 0x4138.
bool ftdiFt8u232amSetBaud(UsbDevice *device, unsigned baud) {
  if (!ftdiBaudInRange(baud)) return refuseBaud("FT8U232AM", baud);
  uint32_t divisor = 24000000 / baud;
  // Only the fractions 0, 1, 2 and 4 eighths can be coded. Seven is rounded up to the next whole
  // number here; the tests below take 3 down to 2, and 5 and 6 down to 4.
  if ((divisor & 7) == 7) divisor += 1;
  uint32_t word = divisor >> 3;
  if (divisor & 4) {
    word |= 0x4000;
  } else if (divisor & 2) {
    word |= 0x8000;
  } else if (divisor & 1) {
    word |= 0xC000;
  }
  // At 3000000 baud the divisor is 8 eighths, and this whole divisor of 1 is sent as 0.
  if (word == 1) word = 0;
  return ftdiSetBaudDivisor(device, word);
}

bool ftdiFt232bmSetBaud(UsbDevice *device, unsigned baud) {
  if (!ftdiBaudInRange(baud)) return refuseBaud("FT232BM", baud);
  // Maps each count of eighths to its code, which isn't in numeric order. 38400 gives 625 eighths,
  // so 78 and one eighth; the code 3 makes the word 0xC04E.
  static const uint32_t eighths[] = {0, 3, 2, 4, 1, 5, 6, 7};
  uint32_t divisor = 24000000 / baud;
  uint32_t word = eighths[divisor & 7] << 14 | divisor >> 3;
  // Two special codes: 3000000 baud, divisor 1, is sent as 0, and 2000000 baud, divisor 1.5, as 1.
  // The else matters, or a word just set to 1 could be tested again.
  if (word == 1) {
    word = 0;
  } else if (word == 0x4001) {
    word = 1;
  }
  return ftdiSetBaudDivisor(device, word);
}

// Data bits sit in the low byte, parity from bit 8 and the second stop bit at 0x1000: 7 data bits,
// even parity and 2 stop bits give 0x1207. Every setting is looked at before a refusal, so the log
// shows each problem.
bool ftdiSetDataFormat(UsbDevice *device, unsigned dataBits, unsigned stopBits, unsigned parity) {
  bool ok = true;
  uint16_t value = 0;
  if (dataBits <= 0xFF) {
    value |= dataBits;
  } else {
    logPrintf(LOG_WARNING, "unsupported FTDI data bits: %u", dataBits);
    ok = false;
  }

  switch (parity) {
    case SERIAL_PARITY_NONE:
      break;
    case SERIAL_PARITY_ODD:
      value |= 0x100;
      break;
    case SERIAL_PARITY_EVEN:
      value |= 0x200;
      break;
    case SERIAL_PARITY_MARK:
      value |= 0x300;
      break;
    case SERIAL_PARITY_SPACE:
      value |= 0x400;
      break;
    default:
      logPrintf(LOG_WARNING, "unsupported FTDI parity: %u", parity);
      ok = false;
  }

  if (stopBits == 2) {
    value |= 0x1000;
  } else if (stopBits != 1) {
    logPrintf(LOG_WARNING, "unsupported FTDI stop bits: %u", stopBits);
    ok = false;
  }

  if (!ok) {
    errno = EINVAL;
    return false;
  }
  return ftdiRequest(device, 4, value, 0);
}

// Flow bits count only in pairs, and each matched pair is removed from flow. 0x33 yields index
// 0x0500 and value 0x1311. Half a pair stays behind, draws a warning and is left out of the
// request.
bool ftdiSetFlowControl(UsbDevice *device, unsigned flow) {
  uint16_t index = 0;
  if ((flow & 0x22) == 0x22) {
    index |= 0x100;
    flow &= ~0x22u;
  }
  if ((flow & 0x44) == 0x44) {
    index |= 0x200;
    flow &= ~0x44u;
  }
  if ((flow & 0x11) == 0x11) {
    index |= 0x400;
    flow &= ~0x11u;
  }
  uint16_t value = (index & 0x400) ? 0x1311 : 0;
  if (flow) logPrintf(LOG_WARNING, "unsupported FTDI flow control: %02X", flow);
  return ftdiRequest(device, 2, value, index);
}

// The high byte marks the line and the low byte gives its state: DTR low is 0x0100, RTS high
// 0x0202.
bool ftdiSetModemLine(UsbDevice *device, const char *name, unsigned line, int state) {
  if (state != 0 && state != 1) {
    logPrintf(LOG_WARNING, "Unsupported FTDI %s state: %d", name, state);
    errno = EINVAL;
    return false;
  }
  return ftdiRequest(device, 1, uint16_t((1u << (line + 8)) | (unsigned(state) << line)), 0);
}

bool ftdiSetDtrState(UsbDevice *device, int state) { return ftdiSetModemLine(device, "DTR", 0, state); }
bool ftdiSetRtsState(UsbDevice *device, int state) { return ftdiSetModemLine(device, "RTS", 1, state); }

bool ftdiInputFilter(UsbInputFilterData *data) { return usbSkipInitialBytes(data, 2); }

}  // namespace

// Has no input filter, unlike the two tables below, whose input starts with status bytes.
const UsbAdapterMethods usbSerialOperations_FTDI_SIO = {
    .name = "FTDI_SIO",
    .setBaud = ftdiSioSetBaud,
    .setDataFormat = ftdiSetDataFormat,
    .setFlowControl = ftdiSetFlowControl,
    .setDtrState = ftdiSetDtrState,
    .setRtsState = ftdiSetRtsState,
};

const UsbAdapterMethods usbSerialOperations_FTDI_FT8U232AM = {
    .name = "FTDI_FT8U232AM",
    .setBaud = ftdiFt8u232amSetBaud,
    .setDataFormat = ftdiSetDataFormat,
    .setFlowControl = ftdiSetFlowControl,
    .setDtrState = ftdiSetDtrState,
    .setRtsState = ftdiSetRtsState,
    .inputFilter = ftdiInputFilter,
};

const UsbAdapterMethods usbSerialOperations_FTDI_FT232BM = {
    .name = "FTDI_FT232BM",
    .setBaud = ftdiFt232bmSetBaud,
    .setDataFormat = ftdiSetDataFormat,
    .setFlowControl = ftdiSetFlowControl,
    .setDtrState = ftdiSetDtrState,
    .setRtsState = ftdiSetRtsState,
    .inputFilter = ftdiInputFilter,
};
