// Control transfers and what the core reads through them: standard
// descriptors, strings, the configuration descriptor and its walk, and the
// claimed interface. Every length a device states is bounded by the bytes it
// sent and by the buffer they landed in.
#include <regex.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/owned.h"
#include "core/utf8.h"
#include "io/usb/usb.h"

namespace {

// Turns descriptor requests into platform control transfers and keeps what later calls rely on.
// Requests funnel through usbControlTransfer, while the string language and the configuration
// descriptor are fetched on first need and stored in the device. Interface and endpoint lookups
// walk that stored descriptor and return pointers into it, which stay valid until
// usbConfigureDevice frees it. Opening an interface adds a claim, which usbCloseInterface gives
// back.
const UsbPlatformOperations &platform() { return getUsbPlatform(); }

// The largest length that a descriptor's one-byte length field can state.
constexpr size_t descriptorBufferSize = 255;
// The fixed part of a configuration descriptor. It covers the fields read here: the total length
// at offset 2 and the configuration value at offset 5.
constexpr size_t configurationHeaderSize = 9;

// String index 0 does not hold text but a list of language codes. The first one is taken and used
// for later string reads.
bool usbGetLanguage(UsbDevice *device, int timeout) {
  unsigned char buffer[descriptorBufferSize];
  ssize_t count = usbGetDescriptor(device, USB_DESCRIPTOR_TYPE_STRING, 0, 0, buffer, timeout);
  if (count == -1) {
    logPrintf(LOG_ERR, "USB language code string read error");
    return false;
  }
  // Two header bytes and one two-byte code are the least that is usable.
  if (count < 4) {
    logPrintf(LOG_ERR, "USB language code string too short: %zd", count);
    errno = EIO;
    return false;
  }
  device->language = usbGetLittleEndian16(buffer + 2);
  logPrintf(LOG_CATEGORY(USB_IO), "USB language: %02X", device->language);
  return true;
}

// An extended regular expression that must match somewhere in the string.
bool usbVerifyString(UsbDevice *device, uint8_t index, const char *wanted, bool exact, int timeout) {
  // Nothing asked for means that any device will do, so this test comes before the one for a
  // missing string.
  if (!wanted || !*wanted) return true;
  // Index 0 would fetch the language list instead of text, so a device without this string fails
  // the match here.
  if (!index) return false;
  OwnedText text(usbGetString(device, index, timeout));
  if (!text) return false;
  if (exact) return std::strcmp(text.get(), wanted) == 0;

  regex_t expression;
  // An invalid expression is treated as no match. Once it has compiled, it must be freed before
  // returning.
  if (regcomp(&expression, wanted, REG_EXTENDED | REG_NOSUB) != 0) return false;
  bool matched = regexec(&expression, text.get(), 0, nullptr, 0) == 0;
  regfree(&expression);
  return matched;
}

const unsigned char *claimedOrNull(UsbDevice *device) { return device->interfaceDescriptor; }

}  // namespace

ssize_t usbControlTransfer(UsbDevice *device, uint8_t direction, uint8_t recipient, uint8_t type, uint8_t request,
                           uint16_t value, uint16_t index, void *buffer, uint16_t length, int timeout) {
  return platform().usbControlTransfer(device, direction, recipient, type, request, value, index, buffer, length,
                                       timeout);
}

ssize_t usbControlRead(UsbDevice *device, uint8_t recipient, uint8_t type, uint8_t request, uint16_t value,
                       uint16_t index, void *buffer, uint16_t length, int timeout) {
  return usbControlTransfer(device, UsbControlDirection_In, recipient, type, request, value, index, buffer, length,
                            timeout);
}

ssize_t usbControlWrite(UsbDevice *device, uint8_t recipient, uint8_t type, uint8_t request, uint16_t value,
                        uint16_t index, const void *data, uint16_t length, int timeout) {
  // The platform call has one buffer parameter for both directions, so const is cast away; the
  // outward direction means that the buffer is a source.
  return usbControlTransfer(device, UsbControlDirection_Out, recipient, type, request, value, index,
                            const_cast<void *>(data), length, timeout);
}

ssize_t usbGetDescriptor(UsbDevice *device, uint8_t type, uint8_t index, uint16_t language, unsigned char *buffer,
                         int timeout) {
  // The request value holds the type in its high byte and the index in its low byte: configuration
  // descriptor 1 is 0x0201. The full 255 bytes are requested, so the caller's buffer must be that
  // large.
  return usbControlRead(device, UsbControlRecipient_Device, UsbControlType_Standard, USB_REQUEST_GET_DESCRIPTOR,
                        uint16_t(type << 8 | index), language, buffer, descriptorBufferSize, timeout);
}

ssize_t usbGetDeviceDescriptor(UsbDevice *device, UsbDeviceDescriptor *descriptor) {
  unsigned char buffer[descriptorBufferSize];
  ssize_t count = usbGetDescriptor(device, USB_DESCRIPTOR_TYPE_DEVICE, 0, 0, buffer, 1000);
  // A short answer is returned as its count, without parsing, since the parser reads 18 bytes.
  if (count < ssize_t(USB_DEVICE_DESCRIPTOR_SIZE)) return count;
  usbParseDeviceDescriptor(descriptor, buffer);
  return USB_DEVICE_DESCRIPTOR_SIZE;
}

char *usbGetString(UsbDevice *device, uint8_t index, int timeout) {
  // The request needs a language code, so the first string read on a device costs one more
  // transfer.
  if (!device->language && !usbGetLanguage(device, timeout)) return nullptr;

  unsigned char buffer[descriptorBufferSize];
  ssize_t count = usbGetDescriptor(device, USB_DESCRIPTOR_TYPE_STRING, index, device->language, buffer, timeout);
  if (count == -1) {
    logPrintf(LOG_ERR, "USB string read error: %u", index);
    return nullptr;
  }

  // The code units the descriptor claims, but no more than arrived.
  size_t length = buffer[0];
  if (size_t(count) < length) length = size_t(count);
  // Two header bytes come off, and the rest is two-byte units. If the descriptor claims 18 bytes
  // but 12 arrived, length is 12 and five units are read; an odd last byte is dropped, and a
  // length below 2 gives empty text.
  size_t units = length >= 2 ? (length - 2) / 2 : 0;

  std::string text;
  // Growing the string may throw. It is caught here so that callers see a null result instead of
  // an exception.
  try {
    for (size_t unit = 0; unit < units; unit += 1) {
      char utf8[8];
      size_t size = encodeUtf8Character(usbGetLittleEndian16(buffer + 2 + 2 * unit), utf8);
      text.append(utf8, size);
    }
  } catch (const std::bad_alloc &) {
    logOutOfMemory();
    return nullptr;
  }
  // Copied to the C heap, because callers release the result with free.
  char *result = strdup(text.c_str());
  if (!result) logOutOfMemory();
  return result;
}

char *usbManufacturerName(UsbDevice *device, int timeout) {
  return usbGetString(device, device->deviceDescriptor.iManufacturer, timeout);
}

char *usbProductName(UsbDevice *device, int timeout) {
  return usbGetString(device, device->deviceDescriptor.iProduct, timeout);
}

char *usbSerialNumber(UsbDevice *device, int timeout) {
  return usbGetString(device, device->deviceDescriptor.iSerialNumber, timeout);
}

bool usbVerifyManufacturerName(UsbDevice *device, const char *wanted, int timeout) {
  return usbVerifyString(device, device->deviceDescriptor.iManufacturer, wanted, false, timeout);
}

bool usbVerifyProductDescription(UsbDevice *device, const char *wanted, int timeout) {
  return usbVerifyString(device, device->deviceDescriptor.iProduct, wanted, false, timeout);
}

bool usbVerifySerialNumber(UsbDevice *device, const char *wanted, int timeout) {
  return usbVerifyString(device, device->deviceDescriptor.iSerialNumber, wanted, true, timeout);
}

bool usbGetConfiguration(UsbDevice *device, uint8_t *value) {
  return usbControlRead(device, UsbControlRecipient_Device, UsbControlType_Standard, USB_REQUEST_GET_CONFIGURATION, 0,
                        0, value, 1, 1000) == 1;
}

uint16_t usbConfigurationTotalLength(const unsigned char *configuration) {
  return usbGetLittleEndian16(configuration + 2);
}

const unsigned char *usbConfigurationDescriptor(UsbDevice *device) {
  // Read once and then reused, so repeated walks cost no transfers and descriptor pointers can be
  // compared with each other.
  if (device->configurationDescriptor) return device->configurationDescriptor;

  // With a single configuration the value 1 is assumed without asking the device.
  uint8_t current = 1;
  if (device->deviceDescriptor.bNumConfigurations > 1 && !usbGetConfiguration(device, &current)) {
    logPrintf(LOG_WARNING, "USB standard request not supported: get configuration");
    current = 0;
  }
  // Zero means that the device is unconfigured or did not answer, so there is no current
  // descriptor to look for.
  if (!current) return nullptr;

  unsigned char buffer[descriptorBufferSize];
  ssize_t count = -1;
  int index = 0;
  // Descriptors are requested by index, but the current configuration is known by its value, which
  // need not follow the index. Each one is therefore read until its value at offset 5 matches.
  for (; index < device->deviceDescriptor.bNumConfigurations; index += 1) {
    count = usbGetDescriptor(device, USB_DESCRIPTOR_TYPE_CONFIGURATION, uint8_t(index), 0, buffer, 1000);
    // Too short to hold the fields read below: as if unreadable.
    if (count < ssize_t(configurationHeaderSize)) {
      logPrintf(LOG_WARNING, "USB configuration descriptor not readable: %d", index);
      continue;
    }
    if (buffer[5] == current) break;
  }
  // Reaching the end means that no readable descriptor had the value. After a break, index and
  // count still describe the one in the buffer.
  if (index == device->deviceDescriptor.bNumConfigurations) {
    logPrintf(LOG_ERR, "USB configuration descriptor not found: %d", current);
    errno = ENOENT;
    return nullptr;
  }

  uint16_t total = usbConfigurationTotalLength(buffer);
  // A total smaller than the header itself cannot be valid, and later code reads the header's
  // fields from the copy.
  if (total < configurationHeaderSize) {
    logPrintf(LOG_WARNING, "USB configuration descriptor too short: %u", total);
    errno = EIO;
    return nullptr;
  }

  unsigned char *descriptor = static_cast<unsigned char *>(std::malloc(total));
  if (!descriptor) {
    logSystemError(errno, "USB configuration descriptor allocate");
    return nullptr;
  }
  // The first read may already hold the whole block: with a total of 32 and 32 bytes received it
  // is just copied. With a total of 600 and 255 received, it is requested again at full length.
  if (total <= count) {
    std::memcpy(descriptor, buffer, total);
  } else {
    ssize_t whole =
        usbControlRead(device, UsbControlRecipient_Device, UsbControlType_Standard, USB_REQUEST_GET_DESCRIPTOR,
                       uint16_t(USB_DESCRIPTOR_TYPE_CONFIGURATION << 8 | index), 0, descriptor, total, 1000);
    if (whole == -1) {
      std::free(descriptor);
      return nullptr;
    }
    // A device that sends less than it announced: the walk stops at what came.
    if (whole < total) {
      // Without a complete header there is nothing to walk, so the block is dropped rather than
      // stored.
      if (whole < ssize_t(configurationHeaderSize)) {
        std::free(descriptor);
        errno = EIO;
        return nullptr;
      }
      // Rewrites the stored total, low byte first, to the count received: 300 bytes, 0x012C,
      // become 0x2C and 0x01.
      descriptor[2] = uint8_t(whole);
      descriptor[3] = uint8_t(whole >> 8);
    }
  }
  // Stored only when complete, so a failed attempt leaves the field null and the next call tries
  // again.
  device->configurationDescriptor = descriptor;
  return descriptor;
}

bool usbConfigureDevice(UsbDevice *device, uint8_t configuration) {
  // Must come first: the claimed interface and its endpoints point into the descriptor that is
  // freed below.
  usbCloseInterface(device);
  if (platform().usbSetConfiguration(device, configuration)) {
    // The stored descriptor belongs to the previous configuration. Clearing the pointer makes the
    // next lookup read the new one.
    std::free(device->configurationDescriptor);
    device->configurationDescriptor = nullptr;
    return true;
  }
  // A refused request still counts as success if the device is already in the wanted
  // configuration. The stored descriptor stays in use then.
  const unsigned char *descriptor = usbConfigurationDescriptor(device);
  return descriptor && descriptor[5] == configuration;
}

// Steps by each descriptor's own length byte. With a total of 32 and lengths 9, 9, 7 and 7, the
// offsets are 0, 9, 18 and 25, and the next step reaches 32 and ends. The cursor must be null or a
// pointer that this walk returned.
const unsigned char *usbNextDescriptor(UsbDevice *device, const unsigned char *cursor) {
  const unsigned char *configuration = usbConfigurationDescriptor(device);
  if (!configuration) return nullptr;
  size_t total = usbConfigurationTotalLength(configuration);
  if (!cursor) return configuration;

  size_t offset = size_t(cursor - configuration) + cursor[0];
  // A zero length would keep the walk in the same place for ever.
  if (cursor[0] == 0 || offset >= total) return nullptr;
  const unsigned char *next = configuration + offset;
  // A descriptor that runs past the total ends the walk, so callers may read as far as its stated
  // length.
  if (next[0] == 0 || offset + next[0] > total) return nullptr;
  // Too short to name its own type.
  if (next[0] < 2) return nullptr;
  return next;
}

const unsigned char *usbInterfaceDescriptor(UsbDevice *device, uint8_t interface, uint8_t alternative) {
  for (const unsigned char *descriptor = usbNextDescriptor(device, nullptr); descriptor;
       descriptor = usbNextDescriptor(device, descriptor)) {
    // The length test comes before the fields are used: a standard interface descriptor has 9
    // bytes, and a shorter one is passed over.
    if (descriptor[1] == USB_DESCRIPTOR_TYPE_INTERFACE && descriptor[0] >= 9 && descriptor[2] == interface &&
        descriptor[3] == alternative) {
      return descriptor;
    }
  }
  logPrintf(LOG_WARNING, "USB: interface descriptor not found: %d.%d", interface, alternative);
  errno = ENOENT;
  return nullptr;
}

const unsigned char *usbEndpointDescriptor(UsbDevice *device, uint8_t address) {
  for (const unsigned char *descriptor = usbNextDescriptor(device, nullptr); descriptor;
       descriptor = usbNextDescriptor(device, descriptor)) {
    // At least 7 bytes are required, the size of a standard endpoint descriptor. The address
    // includes the direction bit, so 0x81 does not match 0x01.
    if (descriptor[1] == USB_DESCRIPTOR_TYPE_ENDPOINT && descriptor[0] >= 7 && descriptor[2] == address) {
      return descriptor;
    }
  }
  logPrintf(LOG_WARNING, "USB: endpoint descriptor not found: %02X", address);
  errno = ENOENT;
  return nullptr;
}

// Each alternative setting has its own interface descriptor with the same interface number, so
// counting those gives the number of settings.
unsigned usbAlternativeCount(UsbDevice *device, uint8_t interface) {
  unsigned count = 0;
  for (const unsigned char *descriptor = usbNextDescriptor(device, nullptr); descriptor;
       descriptor = usbNextDescriptor(device, descriptor)) {
    if (descriptor[1] == USB_DESCRIPTOR_TYPE_INTERFACE && descriptor[0] >= 9 && descriptor[2] == interface) {
      count += 1;
    }
  }
  return count;
}

bool usbOpenInterface(UsbDevice *device, uint8_t interface, uint8_t alternative) {
  const unsigned char *descriptor = usbInterfaceDescriptor(device, interface, alternative);
  if (!descriptor) return false;
  // Comparing pointers is enough, because both point into the same stored block: an equal pointer
  // means the same interface and alternative.
  if (descriptor == claimedOrNull(device)) return true;

  // Only a different interface is given up. For another alternative of the same one the claim is
  // kept and just the setting changes.
  if (device->interfaceDescriptor && device->interfaceDescriptor[2] != interface) usbCloseInterface(device);

  bool claimed = false;
  if (!device->interfaceDescriptor) {
    if (!platform().usbClaimInterface(device, interface)) return false;
    // Remembers that the claim was made by this call, so that a later failure releases it but
    // leaves an earlier claim alone.
    claimed = true;
  }

  // With a single setting there is nothing to select, and both requests are skipped.
  if (usbAlternativeCount(device, interface) > 1) {
    unsigned char current;
    bool known = usbControlRead(device, UsbControlRecipient_Interface, UsbControlType_Standard,
                                USB_REQUEST_GET_INTERFACE, 0, interface, &current, 1, 1000) == 1;
    if (!known) logPrintf(LOG_WARNING, "USB standard request not supported: get interface");
    // If the device cannot say which setting is active, the wanted one is set anyway.
    if (!known || current != alternative) {
      if (!platform().usbSetAlternative(device, interface, alternative)) {
        if (claimed) platform().usbReleaseInterface(device, interface);
        return false;
      }
    }
  }

  // Recorded last, so a failed attempt never leaves the device pointing at a setting that was not
  // selected.
  device->interfaceDescriptor = descriptor;
  return true;
}

// Does nothing when no interface is open, so it can be called without checking first.
void usbCloseInterface(UsbDevice *device) {
  while (!device->endpoints.empty()) {
    // Endpoints go before the interface is released. release() hands over ownership and leaves an
    // empty entry, which pop_back then removes without freeing the endpoint twice.
    usbDeallocateEndpoint(device->endpoints.back().release());
    device->endpoints.pop_back();
  }
  if (device->interfaceDescriptor) {
    // The interface number is read from the descriptor, so the pointer is cleared only after the
    // release.
    platform().usbReleaseInterface(device, device->interfaceDescriptor[2]);
    device->interfaceDescriptor = nullptr;
  }
}
