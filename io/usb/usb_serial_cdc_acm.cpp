// Standard communications-class devices (abstract control model): the line
// coding and the control lines go to the communication interface, whose
// interrupt endpoint is kept busy so that its notifications never stall it.
#include <cerrno>
#include <new>

#include "core/log.h"
#include "io/usb/usb_serial.h"

namespace {

// What the adapter keeps between calls, created when it is chosen and reached through
// device->serialData. Setup finds the communication interface in the configuration descriptor,
// claims it, selects its alternative and starts input on its interrupt endpoint; only then is this
// record made. Line settings and the enabling request afterwards take the interface number from
// it, and destruction uses it to release the claim.
struct CdcAcmData {
  UsbDevice *device;
  // Numbers, not pointers: a new configuration descriptor may replace the old.
  uint8_t interface;
  uint8_t endpoint;
};

constexpr uint8_t CDC_SET_LINE_CODING = 0x20;
constexpr uint8_t CDC_SET_CONTROL_LINE_STATE = 0x22;

uint8_t interfaceNumber(const CdcAcmData *data) { return data->interface; }

// On failure the claim is given back and *data is left alone. Methods that read device->serialData
// cannot be used in here, because the caller stores it after this returns.
bool cdcAcmMakeData(UsbDevice *device, void **data) {
  const unsigned char *interface = nullptr;
  for (const unsigned char *descriptor = usbNextDescriptor(device, nullptr); descriptor;
       descriptor = usbNextDescriptor(device, descriptor)) {
    // Byte 5 is the interface class, 0x02 for communications. The length is checked first, so a
    // truncated descriptor is not read past its end.
    if (descriptor[1] == USB_DESCRIPTOR_TYPE_INTERFACE && descriptor[0] >= 9 && descriptor[5] == 0x02) {
      interface = descriptor;
      break;
    }
  }
  if (!interface) {
    logPrintf(LOG_WARNING, "USB: communication interface descriptor not found");
    errno = ENOENT;
    return false;
  }

  uint8_t number = interface[2];
  if (!getUsbPlatform().usbClaimInterface(device, number)) return false;

  // The alternative is the one of the descriptor found, so the endpoints listed after it are those
  // in force.
  bool ok = getUsbPlatform().usbSetAlternative(device, number, interface[3]);
  const unsigned char *endpoint = nullptr;
  if (ok) {
    for (const unsigned char *descriptor = usbNextDescriptor(device, interface); descriptor;
         descriptor = usbNextDescriptor(device, descriptor)) {
      // Endpoint descriptors follow their interface; the next interface descriptor ends the
      // search, so another interface's endpoint is not taken.
      if (descriptor[1] == USB_DESCRIPTOR_TYPE_INTERFACE) break;
      if (descriptor[1] == USB_DESCRIPTOR_TYPE_ENDPOINT && descriptor[0] >= 7 &&
          (descriptor[2] & USB_ENDPOINT_DIRECTION_IN) &&
          (descriptor[3] & USB_ENDPOINT_TRANSFER_MASK) == USB_ENDPOINT_TRANSFER_INTERRUPT) {
        endpoint = descriptor;
        break;
      }
    }
    if (!endpoint) {
      logPrintf(LOG_WARNING, "USB: interrupt input endpoint descriptor not found");
      errno = ENOENT;
      ok = false;
    }
  }
  // usbBeginInput takes the bare endpoint number: address 0x83 becomes 3. The record keeps the
  // full address.
  if (ok) ok = usbBeginInput(device, endpoint[2] & 0x0F);

  // The descriptor is read just when ok holds, since endpoint may be null otherwise.
  CdcAcmData *acm = ok ? new (std::nothrow) CdcAcmData{device, number, endpoint[2]} : nullptr;
  if (ok && !acm) logOutOfMemory();
  if (!acm) {
    getUsbPlatform().usbReleaseInterface(device, number);
    return false;
  }
  *data = acm;
  return true;
}

void cdcAcmDestroyData(void *data) {
  CdcAcmData *acm = static_cast<CdcAcmData *>(data);
  // Released before the record is deleted, because the device and interface number come from it.
  getUsbPlatform().usbReleaseInterface(acm->device, interfaceNumber(acm));
  delete acm;
}

// Valid once usbSetSerialOperations has stored the data.
CdcAcmData *acmData(UsbDevice *device) { return static_cast<CdcAcmData *>(device->serialData); }

bool refuse(const char *format, unsigned value) {
  logPrintf(LOG_WARNING, format, value);
  errno = EINVAL;
  return false;
}

// Fills the 7-byte line coding and sends it in one request. Every value is checked before that, so
// a refused setting leaves the device unchanged.
bool cdcAcmSetLineProperties(UsbDevice *device, unsigned baud, unsigned dataBits, unsigned stopBits, unsigned parity) {
  unsigned char coding[7];
  // The rate goes least significant byte first, whatever the host's order: 115200 is 0x0001C200
  // and becomes 00 C2 01 00.
  for (int index = 0; index < 4; index += 1) coding[index] = uint8_t(baud >> (8 * index));

  switch (stopBits) {
    case 1:
      coding[4] = 0;
      break;
    // The codes do not follow the numbers: 3 stands for one and a half stop bits, which the class
    // codes as 1, between one and two.
    case 3:
      coding[4] = 1;
      break;
    case 2:
      coding[4] = 2;
      break;
    default:
      return refuse("unsupported CDC ACM stop bits: %u", stopBits);
  }

  switch (parity) {
    case SERIAL_PARITY_NONE:
      coding[5] = 0;
      break;
    case SERIAL_PARITY_ODD:
      coding[5] = 1;
      break;
    case SERIAL_PARITY_EVEN:
      coding[5] = 2;
      break;
    case SERIAL_PARITY_MARK:
      coding[5] = 3;
      break;
    case SERIAL_PARITY_SPACE:
      coding[5] = 4;
      break;
    default:
      return refuse("unsupported CDC ACM parity: %u", parity);
  }

  // The class defines 5 to 8 and 16 data bits, sent as the number itself.
  if (!((dataBits >= 5 && dataBits <= 8) || dataBits == 16))
    return refuse("unsupported CDC ACM data bits: %u", dataBits);
  coding[6] = uint8_t(dataBits);

  return usbControlWrite(device, UsbControlRecipient_Interface, UsbControlType_Class, CDC_SET_LINE_CODING, 0,
                         interfaceNumber(acmData(device)), coding, sizeof(coding), 1000) != -1;
}

// Accepts no flow control at all; any bit set is refused, which also makes
// usbApplySerialParameters fail.
bool cdcAcmSetFlowControl(UsbDevice *, unsigned flow) {
  if (flow) {
    logPrintf(LOG_WARNING, "unsupported CDC ACM flow control: %02X", flow);
    errno = EINVAL;
    return false;
  }
  return true;
}

// The value 1 sets the DTR bit and leaves RTS clear, telling the device that a terminal is
// present.
bool cdcAcmEnableAdapter(UsbDevice *device) {
  return usbControlWrite(device, UsbControlRecipient_Interface, UsbControlType_Class, CDC_SET_CONTROL_LINE_STATE, 1,
                         interfaceNumber(acmData(device)), nullptr, 0, 1000) != -1;
}

}  // namespace

const UsbAdapterMethods usbSerialOperations_CDC_ACM = {
    .name = "CDC_ACM",
    .makeData = cdcAcmMakeData,
    .destroyData = cdcAcmDestroyData,
    .setLineProperties = cdcAcmSetLineProperties,
    .setFlowControl = cdcAcmSetFlowControl,
    .enableAdapter = cdcAcmEnableAdapter,
};
