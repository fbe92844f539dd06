/*
 * Declares the state and calls through which a driver's channel row becomes an open device. A
 * channel ties a row to a device, and the device owns its configuration descriptor, endpoints and
 * input filters. Configuration comes first, then the interface, then endpoint transfers, because
 * interface and endpoint records point into the configuration descriptor. Changing the
 * configuration therefore closes the interface and drops those records before the descriptor is
 * freed. Control transfers need no endpoint record and serve the descriptor and string reads.
 */
#pragma once
// The USB core: it finds the device that matches one of a driver's channel
// rows, opens it (configuration, interface, alternative setting, endpoints,
// an optional USB-serial adapter) and moves data over control transfers and
// the input and output endpoints. It reaches the system only through the USB
// platform record (io/generic/usb_platform.h).
#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/loop/io.h"
#include "io/generic/resource.h"
#include "io/generic/usb_platform.h"

// Standard descriptor types and the fields the core reads.
constexpr uint8_t USB_DESCRIPTOR_TYPE_DEVICE = 0x01;
// These types go in the high byte of a descriptor request's value and come back as the second byte
// of each descriptor, which is what the configuration walk compares.
constexpr uint8_t USB_DESCRIPTOR_TYPE_CONFIGURATION = 0x02;
constexpr uint8_t USB_DESCRIPTOR_TYPE_STRING = 0x03;
constexpr uint8_t USB_DESCRIPTOR_TYPE_INTERFACE = 0x04;
constexpr uint8_t USB_DESCRIPTOR_TYPE_ENDPOINT = 0x05;
constexpr uint8_t USB_DESCRIPTOR_TYPE_HID = 0x21;
constexpr uint8_t USB_DESCRIPTOR_TYPE_REPORT = 0x22;

// Direction, type and recipient use separate bits of the setup packet's first byte, so they
// combine by OR: in, class and interface give 0x80 | 0x20 | 0x01 = 0xA1.
constexpr uint8_t UsbControlDirection_Out = 0x00;
constexpr uint8_t UsbControlDirection_In = 0x80;
constexpr uint8_t UsbControlType_Standard = 0x00;
constexpr uint8_t UsbControlType_Class = 0x20;
constexpr uint8_t UsbControlType_Vendor = 0x40;
constexpr uint8_t UsbControlRecipient_Device = 0x00;
constexpr uint8_t UsbControlRecipient_Interface = 0x01;
constexpr uint8_t UsbControlRecipient_Endpoint = 0x02;
constexpr uint8_t UsbControlRecipient_Other = 0x03;

constexpr uint8_t USB_REQUEST_GET_CONFIGURATION = 8;
constexpr uint8_t USB_REQUEST_GET_DESCRIPTOR = 6;
constexpr uint8_t USB_REQUEST_GET_INTERFACE = 10;

// The transfer kind is the low two bits of an endpoint's attributes; mask before comparing, since
// higher bits may be set for other purposes.
constexpr uint8_t USB_ENDPOINT_TRANSFER_MASK = 0x03;
constexpr uint8_t USB_ENDPOINT_TRANSFER_INTERRUPT = 0x03;
// Bit 7 of an endpoint address. Input endpoint 1 has address 0x81 and output endpoint 1 has
// address 0x01, so a number alone does not identify an endpoint.
constexpr uint8_t USB_ENDPOINT_DIRECTION_IN = 0x80;

// How many asynchronous input requests stay pending on an endpoint.
constexpr int USB_INPUT_REQUEST_COUNT = 8;

// The 18-byte standard device descriptor; multi-byte fields little-endian.
struct UsbDeviceDescriptor {
  // The field names and their order are those of the USB standard.
  uint8_t bLength;
  uint8_t bDescriptorType;
  uint16_t bcdUSB;
  uint8_t bDeviceClass;
  uint8_t bDeviceSubClass;
  uint8_t bDeviceProtocol;
  uint8_t bMaxPacketSize0;
  uint16_t idVendor;
  uint16_t idProduct;
  uint16_t bcdDevice;
  // This and the next two fields are string indexes, not text. Zero means that the device has no
  // such string.
  uint8_t iManufacturer;
  uint8_t iProduct;
  uint8_t iSerialNumber;
  // Bounds the search for the current configuration. When it is 1 or less, the device is not asked
  // which configuration is active.
  uint8_t bNumConfigurations;
};
constexpr size_t USB_DEVICE_DESCRIPTOR_SIZE = 18;

// Fills a device descriptor from its wire bytes (at least 18).
void usbParseDeviceDescriptor(UsbDeviceDescriptor *descriptor, const unsigned char *bytes);
// Reads the low byte first: 0x09 0x04 gives 0x0409. The caller must make sure that two bytes are
// there.
uint16_t usbGetLittleEndian16(const unsigned char *bytes);

struct UsbSerialAdapter;
struct UsbAdapterMethods;

struct UsbInputFilterData {
  void *buffer;
  size_t size;
  size_t length;
};
// May change the bytes and the length; false rejects the input.
using UsbInputFilter = bool (*)(UsbInputFilterData *data);

// Belongs to the device's endpoint list, so the device pointer is a plain back reference and does
// not own anything.
struct UsbEndpoint {
  UsbDevice *device;
  // Points into the device's configuration descriptor.
  const unsigned char *descriptor;
  UsbEndpointExtension *extension;
  bool (*prepare)(UsbEndpoint *endpoint);

  // Input endpoints only.
  std::vector<void *> requests;
  void *response;
  unsigned char *responseCursor;
  size_t responseRemaining;
  int pipeWriteEnd;
  int pipeReadEnd;
  RequestHandle *pipeMonitor;
  int pipeError;
};

uint8_t usbEndpointAddress(const UsbEndpoint *endpoint);
uint8_t usbEndpointAttributes(const UsbEndpoint *endpoint);
uint16_t usbEndpointMaximumPacketSize(const UsbEndpoint *endpoint);
uint8_t usbEndpointInterval(const UsbEndpoint *endpoint);

// The interface descriptor and the endpoints' descriptors are pointers into
// configurationDescriptor. Free or replace that block only after usbCloseInterface has dropped
// them.
struct UsbDevice {
  UsbDeviceDescriptor deviceDescriptor;
  UsbDeviceExtension *extension;
  const UsbAdapterMethods *serialOperations;
  void *serialData;
  // The whole descriptor of the current configuration, read on demand.
  unsigned char *configurationDescriptor;
  // Into the configuration descriptor: the claimed interface.
  const unsigned char *interfaceDescriptor;
  // usbCloseInterface takes each endpoint out of its unique_ptr and gives it to
  // usbDeallocateEndpoint, rather than letting the list destroy it.
  std::vector<std::unique_ptr<UsbEndpoint>> endpoints;
  std::vector<UsbInputFilter> inputFilters;
  // The language for string requests. Zero means not read yet, and the first string read fills it
  // in.
  uint16_t language;
  unsigned disableEndpointReset : 1;
};

struct UsbDeviceChannel {
  const UsbChannelSpec *definition;
  UsbDevice *device;
};

// What a driver may set for one connection. A null function leaves the default endpoint path in
// use, so the record must be cleared before the driver's hook fills it.
struct UsbConnectionProperties {
  const void *driverData;
  ssize_t (*writeData)(UsbDevice *device, const UsbChannelSpec *definition, const void *data, size_t size, int timeout);
  bool (*awaitInput)(UsbDevice *device, const UsbChannelSpec *definition, int timeout);
  ssize_t (*readData)(UsbDevice *device, const UsbChannelSpec *definition, void *buffer, size_t size,
                      int initialTimeout, int subsequentTimeout);
  UsbInputFilter inputFilter;
};

struct UsbChooseChannelData {
  const UsbChannelSpec *definition;
  const char *serialNumber;
  uint16_t vendor;
  uint16_t product;
  unsigned genericDevices : 1;
};

// The "usb" qualifier, stripped when present.
bool isUsbDeviceIdentifier(const char **identifier);

// Null on failure. A channel that was opened must be given back with usbCloseDeviceChannel.
UsbDeviceChannel *usbOpenDeviceChannel(const UsbChannelSpec *list, const char *identifier);
void usbCloseDeviceChannel(UsbDeviceChannel *channel);

// For platforms.
UsbDevice *usbOpenDevice(UsbDeviceExtension *extension);
void usbCloseDevice(UsbDevice *device);
UsbDevice *usbTestDevice(UsbDeviceExtension *extension, UsbDeviceChooser chooser, void *data);
void usbDeallocateEndpoint(UsbEndpoint *endpoint);
bool usbChooseChannel(UsbDevice *device, void *data);

void usbLogSetupPacket(const unsigned char *packet);
// Fills 8 bytes.
void usbMakeSetupPacket(unsigned char *packet, uint8_t direction, uint8_t recipient, uint8_t type, uint8_t request,
                        uint16_t value, uint16_t index, uint16_t length);

// The result is the number of bytes moved, or -1 on failure. A read may bring fewer bytes than
// asked for, so callers compare the count with what they need.
ssize_t usbControlTransfer(UsbDevice *device, uint8_t direction, uint8_t recipient, uint8_t type, uint8_t request,
                           uint16_t value, uint16_t index, void *buffer, uint16_t length, int timeout);
ssize_t usbControlRead(UsbDevice *device, uint8_t recipient, uint8_t type, uint8_t request, uint16_t value,
                       uint16_t index, void *buffer, uint16_t length, int timeout);
ssize_t usbControlWrite(UsbDevice *device, uint8_t recipient, uint8_t type, uint8_t request, uint16_t value,
                        uint16_t index, const void *data, uint16_t length, int timeout);

// The buffer holds 255 bytes.
ssize_t usbGetDescriptor(UsbDevice *device, uint8_t type, uint8_t index, uint16_t language, unsigned char *buffer,
                         int timeout);
// Returns 18 once the descriptor is filled. A smaller result, -1 included, means that it was left
// untouched.
ssize_t usbGetDeviceDescriptor(UsbDevice *device, UsbDeviceDescriptor *descriptor);
// The result is UTF-8 text on the heap for the caller to free, or null on failure.
char *usbGetString(UsbDevice *device, uint8_t index, int timeout);
char *usbManufacturerName(UsbDevice *device, int timeout);
char *usbProductName(UsbDevice *device, int timeout);
char *usbSerialNumber(UsbDevice *device, int timeout);
// The wanted text is an extended regular expression that may match anywhere, so "Disp" accepts
// "Braille Display". Null or empty text accepts any device, even one without the string.
bool usbVerifyManufacturerName(UsbDevice *device, const char *wanted, int timeout);
bool usbVerifyProductDescription(UsbDevice *device, const char *wanted, int timeout);
// Compares the whole string exactly, unlike the two checks above. Null or empty text is again
// accepted.
bool usbVerifySerialNumber(UsbDevice *device, const char *wanted, int timeout);
// False unless exactly one byte arrives. Zero is a valid answer and means that the device is not
// configured.
bool usbGetConfiguration(UsbDevice *device, uint8_t *value);

// The device keeps the block and callers must not free it. It stays valid until a successful
// usbConfigureDevice. Null means that no configuration is active or that its descriptor could not
// be read.
const unsigned char *usbConfigurationDescriptor(UsbDevice *device);
uint16_t usbConfigurationTotalLength(const unsigned char *configuration);
// Closes the claimed interface even when it then fails, so interfaces must be opened again
// afterwards.
bool usbConfigureDevice(UsbDevice *device, uint8_t configuration);
// Null starts at the configuration descriptor; null at the end.
const unsigned char *usbNextDescriptor(UsbDevice *device, const unsigned char *cursor);
const unsigned char *usbInterfaceDescriptor(UsbDevice *device, uint8_t interface, uint8_t alternative);
const unsigned char *usbEndpointDescriptor(UsbDevice *device, uint8_t address);
// Includes alternative 0, so an interface with nothing to choose from counts 1, and one that is
// not found counts 0.
unsigned usbAlternativeCount(UsbDevice *device, uint8_t interface);

// Keeps one interface claimed at a time: opening another closes the first. Asking again for the
// one already open succeeds at once.
bool usbOpenInterface(UsbDevice *device, uint8_t interface, uint8_t alternative);
void usbCloseInterface(UsbDevice *device);

UsbEndpoint *usbGetEndpoint(UsbDevice *device, uint8_t address);
UsbEndpoint *usbGetInputEndpoint(UsbDevice *device, uint8_t number);
UsbEndpoint *usbGetOutputEndpoint(UsbDevice *device, uint8_t number);

bool usbBeginInput(UsbDevice *device, uint8_t number);
// The number comes from a channel row, where zero means no endpoint. The USB resource methods test
// for that before calling this or the two transfers below.
bool usbAwaitEndpointInput(UsbDevice *device, uint8_t number, int timeout);
ssize_t usbReadEndpointData(UsbDevice *device, uint8_t number, void *buffer, size_t size, int initialTimeout,
                            int subsequentTimeout);
ssize_t usbWriteEndpointData(UsbDevice *device, uint8_t number, const void *data, size_t size, int timeout);

// A false result makes usbConnect abandon the new connection.
bool usbAddInputFilter(UsbDevice *device, UsbInputFilter filter);
bool usbApplyInputFilters(UsbEndpoint *endpoint, void *buffer, size_t size, size_t *length);

// Input pipes, for platforms that deliver input outside the caller's control.
bool usbMakeInputPipe(UsbEndpoint *endpoint);
bool usbWriteInputPipe(UsbEndpoint *endpoint, const void *data, size_t size);
void usbSetInputPipeError(UsbEndpoint *endpoint, int error);
bool usbMonitorInputPipe(UsbDevice *device, uint8_t number, MonitorCallback callback, void *data);
void usbDestroyInputPipe(UsbEndpoint *endpoint);

extern const ResourceType usbResourceType;
