/*
 * Declares the contract between drivers, endpoints and transports. A ResourceType decides whether
 * it fits and makes the connection, and its ResourceMethods then work on an opaque handle that
 * only the transport understands. The endpoint ties the handle to the methods and adds state
 * shared by the calls, above all buffered input. An input monitor refers to its endpoint without
 * owning it, so it has to be destroyed before the endpoint is closed.
 */
#pragma once
// The generic I/O layer: a driver says in a ResourceDescriptor which
// transports it accepts, a device identifier picks one, and the endpoint
// that openResourceEndpoint returns carries every later read, write, wait,
// reconfiguration and request to that transport's methods.
#include <sys/types.h>
#include <cstddef>
#include <cstdint>

#include "io/serial/serial_parameters.h"

struct RequestHandle;
struct UsbConnectionProperties;

// Copied into the endpoint when it is opened. Delays and time-outs are in milliseconds.
struct ResourceOptions {
  // Handed back untouched by getEndpointApplicationData; the layer neither reads nor frees it.
  void *driverData;
  // Waited once, after the connection and its preparation have succeeded; 0 skips the wait.
  int settleDelay;
  // Applies to the first input of a read; a read told not to wait passes 0 in its place until
  // something has arrived.
  int readTimeout;
  int writeTimeout;
  // Used for control requests, HID reports and features, fetching the HID items and asking for the
  // resource's name.
  int controlTimeout;
};

struct UsbChannelSpec {
  uint16_t vendor;
  uint16_t product;
  uint16_t version;
  uint8_t configuration;
  uint8_t interface;
  uint8_t alternative;
  uint8_t inputEndpoint;
  uint8_t outputEndpoint;
  uint8_t flags;
  const SerialParameters *serial;
  const void *data;
};

// Each flag is a separate bit, so they can be combined: 0x01 with 0x04 gives 0x05.
constexpr uint8_t USB_CHANNEL_DISABLE_AUTOSUSPEND = 0x01;
constexpr uint8_t USB_CHANNEL_DISABLE_ENDPOINT_RESET = 0x02;
constexpr uint8_t USB_CHANNEL_VERIFY_INTERFACE = 0x04;

// Has one section for each transport, all present side by side and not as a union, so one driver
// can accept several at once. Run initializeResourceDescriptor before setting fields, since it
// clears everything.
struct ResourceDescriptor {
  struct {
    ResourceOptions options;
  } null;

  struct {
    const SerialParameters *parameters;
    ResourceOptions options;
  } serial;

  struct {
    const UsbChannelSpec *channelDefinitions;
    void (*setConnectionProperties)(UsbConnectionProperties *properties, const UsbChannelSpec *definition);
    ResourceOptions options;
  } usb;

  struct {
    uint8_t channelNumber;
    unsigned discoverChannel : 1;
    ResourceOptions options;
  } bluetooth;
};

// Numbering starts at 1, so a zeroed resourceType matches none of them.
enum ResourceTypeNumber {
  RESOURCE_TYPE_NULL = 1,
  RESOURCE_TYPE_SERIAL = 2,
  RESOURCE_TYPE_USB = 3,
  RESOURCE_TYPE_BLUETOOTH = 4,
};

// The address is allocated by the transport and freed by closeResourceEndpoint; null means not
// fetched yet.
struct HidReportItems {
  unsigned char *address;
  size_t size;
};

// What the resource's input monitor hands back: the data it was given and
// an errno value.
struct ResourceInputNotice {
  void *data;
  int error;
};
using ResourceInputCallback = int (*)(const ResourceInputNotice *notice);

// Slots a transport lacks stay null.
struct ResourceMethods {
  // Called once by closeResourceEndpoint, which deletes the endpoint whatever the result.
  bool (*disconnectResource)(void *handle) = nullptr;
  char *(*getResourceName)(void *handle, int timeout) = nullptr;
  ssize_t (*writeData)(void *handle, const void *data, size_t size, int timeout) = nullptr;
  bool (*awaitInput)(void *handle, int timeout) = nullptr;
  // A result of 0, or -1 with errno EAGAIN, means no input for now. Any other errno is kept by the
  // endpoint and reported once the bytes before it have been delivered.
  ssize_t (*readData)(void *handle, void *buffer, size_t size, int initialTimeout, int subsequentTimeout) = nullptr;
  bool (*reconfigureResource)(void *handle, const SerialParameters *parameters) = nullptr;
  ssize_t (*tellResource)(void *handle, uint8_t recipient, uint8_t type, uint8_t request, uint16_t value,
                          uint16_t index, const void *data, uint16_t size, int timeout) = nullptr;
  ssize_t (*askResource)(void *handle, uint8_t recipient, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                         void *buffer, uint16_t size, int timeout) = nullptr;
  // Fills in the items for the endpoint to keep; the address must be suitable for free.
  bool (*getHidReportItems)(void *handle, HidReportItems *items, int timeout) = nullptr;
  // Works from the fetched items alone, which is why it takes no handle or time-out.
  size_t (*getHidReportSize)(const HidReportItems *items, unsigned char report) = nullptr;
  ssize_t (*setHidReport)(void *handle, unsigned char report, const void *data, uint16_t size, int timeout) = nullptr;
  ssize_t (*getHidReport)(void *handle, unsigned char report, void *buffer, uint16_t size, int timeout) = nullptr;
  ssize_t (*setHidFeature)(void *handle, unsigned char report, const void *data, uint16_t size, int timeout) = nullptr;
  ssize_t (*getHidFeature)(void *handle, unsigned char report, void *buffer, uint16_t size, int timeout) = nullptr;
  // A null callback stops the monitor.
  bool (*monitorInput)(void *handle, ResourceInputCallback callback, void *data) = nullptr;
  void *(*getResourceObject)(void *handle) = nullptr;
};

struct ResourceEndpoint;

// Describes one transport to the opening code, which tests isSupported and testIdentifier first
// and skips a type lacking either.
struct ResourceType {
  bool (*isSupported)(const ResourceDescriptor *descriptor);
  // May advance the identifier past its qualifier.
  bool (*testIdentifier)(const char **identifier);
  // May be null, which leaves the endpoint's options all zero; otherwise the result is read at
  // once, so it must not be null.
  const ResourceOptions *(*getOptions)(const ResourceDescriptor *descriptor);
  const ResourceMethods *(*getMethods)();
  // Gets the identifier as testIdentifier left it. A null result means failure, so a transport
  // without real state still has to return some non-null handle.
  void *(*connectResource)(const char *identifier, const ResourceDescriptor *descriptor);
  // Optional last step, run with handle, methods and options already in place. Returning false
  // closes the endpoint, and the errno set here reaches the caller.
  bool (*prepareEndpoint)(ResourceEndpoint *endpoint);
  int typeNumber;
};

constexpr size_t endpointInputBufferSize = 64;

// Created zeroed by openResourceEndpoint and deleted by closeResourceEndpoint. Held input is the
// range from inputStart up to but not including inputEnd, with inputStart <= inputEnd <= 64; equal
// offsets mean it is empty.
struct ResourceEndpoint {
  void *handle;
  const ResourceMethods *methods;
  ResourceOptions options;
  int resourceType;
  // Set by a successful reconfigureEndpoint; 0 means unknown, and transfer times then come out as
  // 0.
  uint32_t bytesPerSecond;
  HidReportItems hidReportItems;
  // An errno value waiting to be reported by a later read, or 0 for none.
  int pendingInputError;
  size_t inputStart;
  size_t inputEnd;
  unsigned char inputBuffer[endpointInputBufferSize];
};

// Lives on the caller's stack during the handler call, so a handler must not keep its address.
// When polling, error is 0.
struct EndpointInputNotice {
  void *data;
  int error;
};
using EndpointInputHandler = bool (*)(const EndpointInputNotice *notice);

struct EndpointInputMonitor {
  ResourceEndpoint *endpoint;
  // Null while the resource monitors itself.
  RequestHandle *alarm;
  // When polling, a true result asks to be run again at once; when the resource monitors itself,
  // the result is ignored.
  EndpointInputHandler handler;
  void *data;
  // Of the polling alarm.
  int interval;
};

// The types in the order tried, ended by null.
extern const ResourceType *const resourceTypes[];
extern const ResourceType nullResourceType;
extern const ResourceType serialResourceType;
extern const ResourceType bluetoothResourceType;

void initializeResourceOptions(ResourceOptions *options);
ResourceDescriptor *initializeResourceDescriptor(ResourceDescriptor *descriptor);

ResourceEndpoint *openResourceEndpoint(const char *identifier, const ResourceDescriptor *descriptor);
bool closeResourceEndpoint(ResourceEndpoint *endpoint);

void *getEndpointApplicationData(ResourceEndpoint *endpoint);
int getEndpointResourceType(ResourceEndpoint *endpoint);
uint32_t getEndpointBytesPerSecond(ResourceEndpoint *endpoint);
char *getEndpointResourceName(ResourceEndpoint *endpoint);
void *getEndpointResourceObject(ResourceEndpoint *endpoint);

ssize_t writeEndpointData(ResourceEndpoint *endpoint, const void *data, size_t size);
bool awaitEndpointInput(ResourceEndpoint *endpoint, int timeout);
ssize_t readEndpointData(ResourceEndpoint *endpoint, void *buffer, size_t size, bool wait);
bool readEndpointByte(ResourceEndpoint *endpoint, unsigned char *byte, bool wait);
bool discardEndpointInput(ResourceEndpoint *endpoint);
// Can return true without changing anything, when the transport has no such method.
bool reconfigureEndpoint(ResourceEndpoint *endpoint, const SerialParameters *parameters);
unsigned getEndpointTransferTime(ResourceEndpoint *endpoint, size_t count);

ssize_t tellEndpoint(ResourceEndpoint *endpoint, uint8_t recipient, uint8_t type, uint8_t request, uint16_t value,
                     uint16_t index, const void *data, uint16_t size);
ssize_t askEndpoint(ResourceEndpoint *endpoint, uint8_t recipient, uint8_t type, uint8_t request, uint16_t value,
                    uint16_t index, void *buffer, uint16_t size);

size_t getEndpointHidReportSize(ResourceEndpoint *endpoint, unsigned char report);
ssize_t setEndpointHidReport(ResourceEndpoint *endpoint, unsigned char report, const void *data, uint16_t size);
ssize_t getEndpointHidReport(ResourceEndpoint *endpoint, unsigned char report, void *buffer, uint16_t size);
ssize_t setEndpointHidFeature(ResourceEndpoint *endpoint, unsigned char report, const void *data, uint16_t size);
ssize_t getEndpointHidFeature(ResourceEndpoint *endpoint, unsigned char report, void *buffer, uint16_t size);
ssize_t writeEndpointHidReport(ResourceEndpoint *endpoint, const unsigned char *data, uint16_t size);
ssize_t writeEndpointHidFeature(ResourceEndpoint *endpoint, const unsigned char *data, uint16_t size);

// If the resource accepts the monitor, the handler is called once before this returns, so its data
// must be ready beforehand and it cannot count on the caller having the monitor pointer yet.
// Otherwise an alarm polls, first with no delay and then every interval.
EndpointInputMonitor *newEndpointInputMonitor(ResourceEndpoint *endpoint, int interval, EndpointInputHandler handler,
                                              void *data);
// Stops the alarm, or else the resource's own monitor through the endpoint, then deletes the
// monitor. The pointer must not be null.
void destroyEndpointInputMonitor(EndpointInputMonitor *monitor);
