// Devices and channels: opening and closing a device, choosing the channel
// row a device matches, and preparing the chosen channel for use.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "core/device.h"
#include "core/log.h"
#include "core/owned.h"
#include "core/parameters.h"
#include "core/parse.h"
#include "io/usb/usb.h"
#include "io/usb/usb_serial.h"

namespace {

const UsbPlatformOperations &platform() { return getUsbPlatform(); }

// The values index both usbParameterNames and the array parseIdentifierParameters returns, so a
// new parameter must be added at the same position in the enum and in the name list.
enum UsbParameter { PARM_SERIAL_NUMBER, PARM_VENDOR, PARM_PRODUCT, PARM_GENERIC };
// The null entry marks the end of the list and must stay last.
const char *const usbParameterNames[] = {"serialNumber", "vendorIdentifier", "productIdentifier", "genericDevices",
                                         nullptr};

// Turns the text of a vendor or product parameter into a number. Empty text succeeds and leaves
// the value as it was, so the zero set by usbOpenDeviceChannel survives and means that any
// identifier matches. For example, "0x1234" and "4660" both give 4660, while "0", "65536" and
// "12z" are refused.
bool parseIdentifierValue(uint16_t *value, const char *text) {
  if (!*text) return true;
  unsigned number;
  // Accepts 0x prefixes and plain decimals alike.
  char *end;
  // strtoul reports overflow only through errno and does not clear it on success, so an old error
  // would otherwise make a good number fail.
  errno = 0;
  unsigned long parsed = std::strtoul(text, &end, 0);
  // strtoul takes a leading sign and would wrap a negative number into a large positive one, so
  // signs are refused here. A non-null character at end means text was left over after the digits.
  if (*end || errno || text[0] == '-' || text[0] == '+') return false;
  number = unsigned(parsed);
  // Zero is refused because usbChooseChannel reads a zero vendor or product as no restriction.
  if (parsed < 1 || parsed > 0xFFFF) return false;
  *value = uint16_t(number);
  return true;
}

// Index zero is how a USB descriptor says that it has no such string, so no request goes to the
// device for it. A string that can't be read is left out of the log and does not affect the
// caller.
void logStringIfPresent(UsbDevice *device, uint8_t index, const char *label) {
  if (!index) return;
  OwnedText text(usbGetString(device, index, 1000));
  if (text) logPrintf(LOG_INFO, "USB: %s: %s", label, text.get());
}

// True only if the adapter table has an entry for this device and that entry carries the generic
// chip flag. A device without an entry is not generic.
bool isGenericAdapter(const UsbDeviceDescriptor *descriptor) {
  const UsbSerialAdapter *adapter = usbFindSerialAdapter(descriptor);
  return adapter && (adapter->flags & USB_SERIAL_ADAPTER_GENERIC_CHIP);
}

// Takes the device from chosen to usable: configuration, interface, serial adapter, line
// parameters, then endpoints. Each step after the interface is opened runs only while ok holds, so
// the first failure skips the rest and reaches the one cleanup at the end. It closes only the
// interface there; usbOpenDeviceChannel closes the device.
bool usbPrepareChannel(UsbDeviceChannel *channel) {
  UsbDevice *device = channel->device;
  const UsbChannelSpec *row = channel->definition;

  // This must be set before an endpoint is first fetched, since usbGetEndpoint reads it when it
  // creates the endpoint and decides whether to clear a halt.
  device->disableEndpointReset = (row->flags & USB_CHANNEL_DISABLE_ENDPOINT_RESET) ? 1 : 0;
  if (row->flags & USB_CHANNEL_DISABLE_AUTOSUSPEND) {
    logPrintf(LOG_CATEGORY(USB_IO), "disabling autosuspend");
    platform().usbDisableAutosuspend(device);
  }

  if (!usbConfigureDevice(device, row->configuration)) return false;
  if (!usbOpenInterface(device, row->interface, row->alternative)) return false;

  bool ok = usbSetSerialOperations(device);
  // Having no serial operations is not an error: the device is then used without an adapter step.
  if (ok && device->serialOperations) {
    logPrintf(LOG_CATEGORY(USB_IO), "serial adapter: %s", device->serialOperations->name);
    if (device->serialOperations->enableAdapter) ok = device->serialOperations->enableAdapter(device);
  }
  // Line parameters go out after enableAdapter has succeeded, and only for rows that give some.
  if (ok && row->serial) ok = usbApplySerialParameters(device, row->serial);

  // Endpoint number zero in a row means that the channel has no such endpoint. Requests are queued
  // ahead for interrupt endpoints and for those with an input pipe; another input endpoint is only
  // created here and is read by polling later.
  if (ok && row->inputEndpoint) {
    UsbEndpoint *endpoint = usbGetInputEndpoint(device, row->inputEndpoint);
    if (!endpoint) {
      ok = false;
    } else if ((usbEndpointAttributes(endpoint) & USB_ENDPOINT_TRANSFER_MASK) == USB_ENDPOINT_TRANSFER_INTERRUPT ||
               endpoint->pipeReadEnd != -1) {
      ok = usbBeginInput(device, row->inputEndpoint);
    }
  }
  // Fetching the output endpoint now creates its record, so a missing one makes the open fail
  // instead of the first write.
  if (ok && row->outputEndpoint && !usbGetOutputEndpoint(device, row->outputEndpoint)) ok = false;

  if (!ok) {
    // Closing the interface may change errno, so the cause of the failure is kept across it.
    int error = errno;
    usbCloseInterface(device);
    errno = error;
  }
  return ok;
}

}  // namespace

// The low byte comes first whatever the byte order of the host: bytes 34 12 give 0x1234. No
// alignment is needed, as the bytes are read singly.
uint16_t usbGetLittleEndian16(const unsigned char *bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

// Unpacks the wire form field by field, so neither structure padding nor host byte order matters.
// The caller must supply at least 18 bytes, since offset 17 is read.
void usbParseDeviceDescriptor(UsbDeviceDescriptor *descriptor, const unsigned char *bytes) {
  descriptor->bLength = bytes[0];
  descriptor->bDescriptorType = bytes[1];
  descriptor->bcdUSB = usbGetLittleEndian16(bytes + 2);
  descriptor->bDeviceClass = bytes[4];
  descriptor->bDeviceSubClass = bytes[5];
  descriptor->bDeviceProtocol = bytes[6];
  descriptor->bMaxPacketSize0 = bytes[7];
  descriptor->idVendor = usbGetLittleEndian16(bytes + 8);
  descriptor->idProduct = usbGetLittleEndian16(bytes + 10);
  descriptor->bcdDevice = usbGetLittleEndian16(bytes + 12);
  descriptor->iManufacturer = bytes[14];
  descriptor->iProduct = bytes[15];
  descriptor->iSerialNumber = bytes[16];
  descriptor->bNumConfigurations = bytes[17];
}

bool isUsbDeviceIdentifier(const char **identifier) { return stripQualifier(identifier, "usb"); }

// Creates the device record and accepts it only if the descriptor has the expected length and
// type. On failure the extension is not passed to usbDeallocateDeviceExtension, so it stays with
// the caller.
UsbDevice *usbOpenDevice(UsbDeviceExtension *extension) {
  UsbDevice *device = new (std::nothrow) UsbDevice{};
  if (!device) {
    logSystemError(ENOMEM, "USB device open");
    return nullptr;
  }
  device->extension = extension;

  if (!platform().usbReadDeviceDescriptor(device) || device->deviceDescriptor.bLength != USB_DEVICE_DESCRIPTOR_SIZE ||
      device->deviceDescriptor.bDescriptorType != USB_DESCRIPTOR_TYPE_DEVICE) {
    // A descriptor of the wrong shape may arrive with errno at zero, and EIO then stands in for
    // the missing cause. The value is set again at the end because deleting and logging may change
    // it.
    int error = errno ? errno : EIO;
    delete device;
    logSystemError(error, "USB device open");
    errno = error;
    return nullptr;
  }
  return device;
}

// Tears down in order of dependence: interface, endpoints, filters, serial data, extension,
// configuration descriptor, then the record. Endpoints go before the extension because cancelling
// their requests is a platform call that takes the device.
void usbCloseDevice(UsbDevice *device) {
  usbCloseInterface(device);
  while (!device->endpoints.empty()) {
    // The list entry gives up ownership first, because usbDeallocateEndpoint deletes the record
    // itself; otherwise pop_back would delete it a second time.
    usbDeallocateEndpoint(device->endpoints.back().release());
    device->endpoints.pop_back();
  }
  device->inputFilters.clear();
  if (device->serialOperations && device->serialOperations->destroyData && device->serialData) {
    device->serialOperations->destroyData(device->serialData);
  }
  if (device->extension) platform().usbDeallocateDeviceExtension(device->extension);
  std::free(device->configurationDescriptor);
  delete device;
}

// Opens a candidate and lets the chooser decide. If it is accepted, the returned device owns the
// extension; if it is refused, or can't be opened, the extension remains the caller's.
UsbDevice *usbTestDevice(UsbDeviceExtension *extension, UsbDeviceChooser chooser, void *data) {
  UsbDevice *device = usbOpenDevice(extension);
  if (!device) return nullptr;

  logPrintf(LOG_CATEGORY(USB_IO), "testing device: vendor=%04X product=%04X", device->deviceDescriptor.idVendor,
            device->deviceDescriptor.idProduct);
  if (chooser(device, data)) {
    logStringIfPresent(device, device->deviceDescriptor.iManufacturer, "Manufacturer Name");
    logStringIfPresent(device, device->deviceDescriptor.iProduct, "Product Description");
    logStringIfPresent(device, device->deviceDescriptor.iSerialNumber, "Serial Number");
    return device;
  }

  errno = ENOENT;
  // Clearing the pointer keeps usbCloseDevice from deallocating an extension that still belongs to
  // the caller.
  device->extension = nullptr;
  usbCloseDevice(device);
  // Closing may change errno, and the caller should see ENOENT for a device that was not chosen.
  errno = ENOENT;
  return nullptr;
}

// Finds the first row that fits the device and all the user's restrictions, and hands it back by
// replacing choose->definition. Row order therefore matters when several rows could match. A row
// with vendor zero ends the table.
bool usbChooseChannel(UsbDevice *device, void *data) {
  UsbChooseChannelData *choose = static_cast<UsbChooseChannelData *>(data);
  UsbDeviceDescriptor &descriptor = device->deviceDescriptor;

  // A descriptor with no string indexes at all may not be what the device itself reports, so it is
  // asked directly. The answer replaces the stored one only if it is complete, and the row tests
  // below then use it.
  if (!descriptor.iManufacturer && !descriptor.iProduct && !descriptor.iSerialNumber) {
    UsbDeviceDescriptor actual;
    if (usbGetDeviceDescriptor(device, &actual) == ssize_t(USB_DEVICE_DESCRIPTOR_SIZE)) {
      logPrintf(LOG_CATEGORY(USB_IO), "using actual device descriptor");
      descriptor = actual;
    }
  }

  for (const UsbChannelSpec *row = choose->definition; row->vendor; row += 1) {
    if (row->version && row->version != descriptor.bcdUSB) continue;
    if (row->vendor != descriptor.idVendor || row->product != descriptor.idProduct) continue;
    if (!choose->genericDevices && isGenericAdapter(&descriptor)) continue;
    if (choose->vendor && choose->vendor != descriptor.idVendor) continue;
    if (choose->product && choose->product != descriptor.idProduct) continue;
    // This comes after the plain comparisons, so a serial number is checked only for devices that
    // have passed them.
    if (!usbVerifySerialNumber(device, choose->serialNumber, 1000)) continue;
    // Such rows need the interface and alternative to exist, which is looked up after the row's
    // configuration is set. A refused row can therefore leave the device configured.
    if (row->flags & USB_CHANNEL_VERIFY_INTERFACE) {
      if (!usbConfigureDevice(device, row->configuration)) continue;
      if (!usbInterfaceDescriptor(device, row->interface, row->alternative)) continue;
    }
    choose->definition = row;
    return true;
  }
  return false;
}

void usbLogSetupPacket(const unsigned char *packet) {
  logPrintf(LOG_CATEGORY(USB_IO), "setup packet: Typ:%02X Req:%02X Val:%04X Idx:%04X Len:%04X", packet[0], packet[1],
            usbGetLittleEndian16(packet + 2), usbGetLittleEndian16(packet + 4), usbGetLittleEndian16(packet + 6));
}

// Builds the eight bytes that start a control transfer, with 16-bit fields low byte first: value
// 0x2200 becomes 00 22. Direction, type and recipient are combined by OR, so each must already be
// in its own bit positions.
void usbMakeSetupPacket(unsigned char *packet, uint8_t direction, uint8_t recipient, uint8_t type, uint8_t request,
                        uint16_t value, uint16_t index, uint16_t length) {
  packet[0] = direction | type | recipient;
  packet[1] = request;
  packet[2] = uint8_t(value);
  packet[3] = uint8_t(value >> 8);
  packet[4] = uint8_t(index);
  packet[5] = uint8_t(index >> 8);
  packet[6] = uint8_t(length);
  packet[7] = uint8_t(length >> 8);
}

// Parses the identifier, searches for a device and prepares it. A null identifier counts as empty.
// The result is owned by the caller and released with usbCloseDeviceChannel.
UsbDeviceChannel *usbOpenDeviceChannel(const UsbChannelSpec *list, const char *identifier) {
  if (!identifier) identifier = "";
  OwnedStringArray parameters(parseIdentifierParameters(usbParameterNames, identifier));
  if (!parameters) return nullptr;

  // The serial number is borrowed from parameters, which must live until the search ends. Zero
  // vendor and product match anything, and generic adapters are allowed unless the user says
  // otherwise.
  UsbChooseChannelData choose = {list, parameters.get()[PARM_SERIAL_NUMBER], 0, 0, 1};
  // Failure is noted rather than returned at once, so one attempt logs every bad parameter.
  bool ok = true;
  if (!parseIdentifierValue(&choose.vendor, parameters.get()[PARM_VENDOR])) {
    logPrintf(LOG_WARNING, "invalid USB vendor identifier: %s", parameters.get()[PARM_VENDOR]);
    ok = false;
  }
  if (!parseIdentifierValue(&choose.product, parameters.get()[PARM_PRODUCT])) {
    logPrintf(LOG_WARNING, "invalid USB product identifier: %s", parameters.get()[PARM_PRODUCT]);
    ok = false;
  }
  const char *generic = parameters.get()[PARM_GENERIC];
  if (*generic) {
    unsigned flag;
    if (parseYesNo(&flag, generic)) {
      choose.genericDevices = flag;
    } else {
      logPrintf(LOG_WARNING, "invalid generic devices option: %s", generic);
      ok = false;
    }
  }
  if (!ok) return nullptr;

  UsbDeviceChannel *channel = new (std::nothrow) UsbDeviceChannel{};
  if (!channel) {
    logOutOfMemory();
    return nullptr;
  }

  channel->device = platform().usbSearchDevices(usbChooseChannel, &choose);
  if (!channel->device) {
    logPrintf(LOG_CATEGORY(USB_IO), "device not found%s%s", *identifier ? ": " : "", identifier);
    delete channel;
    return nullptr;
  }
  // usbChooseChannel has moved choose.definition from the start of the list to the matching row.
  channel->definition = choose.definition;

  if (!usbPrepareChannel(channel)) {
    int error = errno;
    usbCloseDeviceChannel(channel);
    errno = error;
    return nullptr;
  }
  return channel;
}

void usbCloseDeviceChannel(UsbDeviceChannel *channel) {
  usbCloseDevice(channel->device);
  delete channel;
}
