#pragma once
// A simulated USB bus for tests, benchmarks and test programs, standing
// behind the USB platform record as the Linux back end does.
//
// A SimulatedUsbBus installs its platform record for its lifetime; devices
// plugged into it are what usbSearchDevices finds, in plugging order. Each
// SimulatedUsbDevice is built from descriptor bytes (the helpers below make
// well-formed ones; tests may hand in any bytes) and answers:
//   - standard requests: GET_DESCRIPTOR (device, configuration, string, and
//     the HID report descriptor of an interface), GET_CONFIGURATION,
//     GET_INTERFACE; set configuration, claim, release, alternative and
//     clear halt come through their platform operations;
//   - every other request through requestHandler (HID report requests and
//     the chips' vendor and class requests; unanswered ones stall, EPIPE).
// Every control transfer is logged as its 8-byte setup packet with the data
// that went out (setupLog). Endpoint input is a queue of transfers that a
// test peer feeds, from any thread (feedInput); what the host writes to an
// output endpoint is kept per endpoint number (takeOutput, awaitOutput).
// Input is delivered to synchronous reads and to submitted requests, which
// reap in submission order and can be cancelled. Failures can be injected
// per operation (failNext), and a device can be unplugged: every later
// operation on it fails with ENODEV.
//
// Chip models (SimulatedSerialChip, made by makeSimulatedSerialDevice) are
// picked as the core picks its USB-serial adapter: FTDI, Belkin, CP2101,
// CDC ACM and CP2110. Each keeps the line settings the host gave it (line())
// and frames the peer's bytes as that chip does, so sendToHost and
// receiveFromHost carry a display's own bytes through any of them. A
// channel row for a CP2110 names no output endpoint, so that writes take
// the adapter's framing; one for CDC ACM names data interface 1.
#include <sys/types.h>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "io/generic/usb_platform.h"

using Bytes = std::vector<unsigned char>;

// Descriptor builders.
struct SimulatedEndpointSpec {
  uint8_t address;
  // 2 bulk, 3 interrupt.
  uint8_t attributes;
  uint16_t maximumPacketSize;
  uint8_t interval;
};

struct SimulatedInterfaceSpec {
  uint8_t number;
  uint8_t alternative;
  uint8_t interfaceClass;
  std::vector<SimulatedEndpointSpec> endpoints;
  // Inserted after the interface descriptor (a HID descriptor, say).
  Bytes classDescriptors;
};

struct SimulatedDeviceIdentity {
  uint16_t vendor;
  uint16_t product;
  uint8_t deviceClass = 0;
  uint16_t bcdUSB = 0x0200;
  uint8_t iManufacturer = 0;
  uint8_t iProduct = 0;
  uint8_t iSerialNumber = 0;
  uint8_t configurations = 1;
};

Bytes makeDeviceDescriptor(const SimulatedDeviceIdentity &identity);
Bytes makeConfigurationDescriptor(uint8_t value, const std::vector<SimulatedInterfaceSpec> &interfaces);
// A HID descriptor naming one report descriptor of the given length.
Bytes makeHidDescriptor(uint16_t reportDescriptorLength);

// One bulk interface 0 with endpoints 0x81 in and 0x02 out.
std::vector<SimulatedInterfaceSpec> bulkInterface(uint16_t maximumPacketSize = 64);

struct SimulatedSetup {
  unsigned char packet[8];
  // Out: what the host sent. In: what the device answered.
  Bytes data;

  uint8_t requestType() const { return packet[0]; }
  uint8_t request() const { return packet[1]; }
  uint16_t value() const { return uint16_t(packet[2] | packet[3] << 8); }
  uint16_t index() const { return uint16_t(packet[4] | packet[5] << 8); }
  uint16_t length() const { return uint16_t(packet[6] | packet[7] << 8); }
  bool operator==(const SimulatedSetup &other) const;
};

// "Typ:41 Req:1E Val:0000 Idx:0000 Len:0004 [80 25 00 00]", for test failures.
void PrintTo(const SimulatedSetup &setup, std::ostream *stream);

// A setup packet from its fields, for comparisons with the log.
SimulatedSetup setupPacket(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                           Bytes data = {});

enum class SimulatedUsbOperation {
  ReadDeviceDescriptor,
  SetConfiguration,
  ClaimInterface,
  SetAlternative,
  Control,
  ReadEndpoint,
  WriteEndpoint,
  SubmitRequest,
  ReapResponse,
};

class SimulatedUsbDevice {
 public:
  SimulatedUsbDevice(Bytes deviceDescriptor, std::vector<Bytes> configurations);
  virtual ~SimulatedUsbDevice();
  SimulatedUsbDevice(const SimulatedUsbDevice &) = delete;
  SimulatedUsbDevice &operator=(const SimulatedUsbDevice &) = delete;

  // String 0 is the language list (0x0409 unless set).
  void setString(uint8_t index, const std::string &text);
  void setLanguageDescriptor(Bytes bytes);
  void setReportDescriptor(uint8_t interface, Bytes bytes);

  // Answers the requests the device itself does not: fills buffer (in) or
  // reads data (out) and returns the byte count, or -1 with errno.
  using RequestHandler = std::function<ssize_t(const SimulatedSetup &setup, unsigned char *buffer)>;
  void setRequestHandler(RequestHandler handler);

  // One input transfer on an IN endpoint (address with bit 7).
  void feedInput(uint8_t address, const Bytes &transfer);
  size_t pendingInput(uint8_t address) const;
  // Everything written to an OUT endpoint so far, taken out of the device.
  Bytes takeOutput(uint8_t number);
  std::vector<Bytes> takeOutputTransfers(uint8_t number);
  // Waits (real time) until at least size bytes were written; false on time-out.
  bool awaitOutput(uint8_t number, size_t size, int milliseconds);

  std::vector<SimulatedSetup> setupLog() const;
  void clearSetupLog();

  // The next count calls of the operation fail with the error.
  void failNext(SimulatedUsbOperation operation, int error, unsigned count = 1);
  void unplug();
  bool unplugged() const;

  uint8_t configuration() const;
  std::set<uint8_t> claimedInterfaces() const;
  uint8_t alternative(uint8_t interface) const;
  unsigned haltsCleared(uint8_t address) const;
  size_t pendingRequests(uint8_t address) const;
  unsigned cancelledRequests() const;
  unsigned descriptorReads(uint8_t type) const;
  bool autosuspendDisabled() const;
  // Devices opened and not yet closed by the core.
  int openCount() const;

  // Platform side, used by the bus.
  bool platformReadDeviceDescriptor(unsigned char *descriptor);
  bool platformSetConfiguration(uint8_t value);
  bool platformClaim(uint8_t interface);
  bool platformRelease(uint8_t interface);
  bool platformSetAlternative(uint8_t interface, uint8_t alternative);
  bool platformClearHalt(uint8_t address);
  bool platformDisableAutosuspend();
  ssize_t platformControl(const unsigned char *packet, unsigned char *buffer);
  ssize_t platformRead(uint8_t address, unsigned char *buffer, size_t length);
  ssize_t platformWrite(uint8_t number, const unsigned char *data, size_t length);
  void *platformSubmit(uint8_t address, size_t length, void *context);
  bool platformCancel(void *request);
  // A finished request's record (to be freed with free) and its data.
  void *platformReap(uint8_t address, UsbResponse *response, bool wait);
  void noteOpened(int change);

 protected:
  // What a chip model answers; the default stalls.
  virtual ssize_t handleRequest(const SimulatedSetup &setup, unsigned char *buffer);
  mutable std::mutex mutex_;

 private:
  bool failing(SimulatedUsbOperation operation);
  bool standardRequest(const SimulatedSetup &setup, unsigned char *buffer, ssize_t *result);
  const Bytes *configurationByValue(uint8_t value) const;

  // Its data follows it in the same block.
  struct Request {
    uint8_t address;
    size_t length;
    void *context;
    unsigned char *data() { return reinterpret_cast<unsigned char *>(this + 1); }
  };

  Bytes deviceDescriptor_;
  std::vector<Bytes> configurations_;
  std::map<uint8_t, Bytes> strings_;
  Bytes languages_;
  std::map<uint8_t, Bytes> reportDescriptors_;
  RequestHandler handler_;
  std::map<uint8_t, std::deque<Bytes>> input_;
  std::map<uint8_t, std::vector<Bytes>> output_;
  std::condition_variable changed_;
  std::vector<SimulatedSetup> setups_;
  std::map<SimulatedUsbOperation, std::pair<int, unsigned>> failures_;
  std::deque<Request *> requests_;
  unsigned cancelled_ = 0;
  std::map<uint8_t, unsigned> descriptorReads_;
  std::map<uint8_t, unsigned> halts_;
  std::set<uint8_t> claimed_;
  std::map<uint8_t, uint8_t> alternatives_;
  uint8_t configuration_ = 0;
  bool unplugged_ = false;
  bool autosuspendDisabled_ = false;
  int opened_ = 0;
};

class SimulatedUsbBus {
 public:
  SimulatedUsbBus();
  ~SimulatedUsbBus();
  SimulatedUsbBus(const SimulatedUsbBus &) = delete;
  SimulatedUsbBus &operator=(const SimulatedUsbBus &) = delete;

  template <class Device>
  Device &plug(std::unique_ptr<Device> device) {
    Device &plugged = *device;
    devices_.push_back(std::move(device));
    return plugged;
  }
  SimulatedUsbDevice &plug(Bytes deviceDescriptor, std::vector<Bytes> configurations);

  static SimulatedUsbBus *current();
  const std::vector<std::unique_ptr<SimulatedUsbDevice>> &devices() const { return devices_; }

 private:
  std::vector<std::unique_ptr<SimulatedUsbDevice>> devices_;
  SimulatedUsbBus *previous_;
  std::unique_ptr<UsbPlatformScope> scope_;
};

// The settings a chip model was given, in SerialParameters' terms.
struct SimulatedLine {
  unsigned baud = 0;
  unsigned dataBits = 0;
  unsigned stopBits = 0;
  unsigned parity = 0;
  unsigned flowControl = 0;
  int dtr = -1;
  int rts = -1;
  bool enabled = false;
};

class SimulatedSerialChip : public SimulatedUsbDevice {
 public:
  using SimulatedUsbDevice::SimulatedUsbDevice;

  // The chip's name as the adapter table gives it ("FTDI_FT232BM"), or
  // "plain" for a device without an adapter.
  virtual const char *chipName() const = 0;
  SimulatedLine line() const;
  // The peer's bytes, framed as the chip frames its input.
  virtual void sendToHost(const Bytes &bytes);
  // What the host sent, without the chip's framing; taken out of the device.
  virtual Bytes receiveFromHost();

  // Where the data goes.
  uint8_t inputAddress = 0x81;
  uint8_t outputNumber = 2;

 protected:
  SimulatedLine line_;
  size_t inputPacketSize = 64;
};

// A serial chip model for the vendor and product (and device class, for CDC
// ACM), with standard descriptors: configuration 1, data on interface 0 (1
// for CDC ACM), endpoints 0x81 in and 0x02 out of 64 bytes.
std::unique_ptr<SimulatedSerialChip> makeSimulatedSerialDevice(uint16_t vendor, uint16_t product,
                                                               uint8_t deviceClass = 0);

// The CP2101's register file, for read-back tests: the next read of the
// property answers these bytes instead.
void corruptCp2101Property(SimulatedSerialChip &chip, uint8_t readProperty, Bytes answer);
