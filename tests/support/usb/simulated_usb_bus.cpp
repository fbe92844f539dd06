// The simulated bus, its devices and the platform record they stand behind.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/usb/usb.h"
#include "tests/support/usb/simulated_usb.h"

namespace {

SimulatedUsbBus *currentBus = nullptr;

// Undoes the cast made by the bus search, which hands the simulated device to the core disguised
// as the platform's device extension. The pointer is borrowed, since the bus keeps ownership.
SimulatedUsbDevice *simulated(UsbDevice *device) { return reinterpret_cast<SimulatedUsbDevice *>(device->extension); }

// Appends the low byte first, as USB descriptors need: 0x0409 becomes 09 04.
void putLittleEndian16(Bytes &bytes, uint16_t value) {
  bytes.push_back(uint8_t(value));
  bytes.push_back(uint8_t(value >> 8));
}

}  // namespace

// The pieces add up to the 18 bytes announced in the first one: 2 + 2 + 4 + 2 + 2 + 2 + 4. A field
// added or dropped here has to keep that sum, because every later offset depends on it.
Bytes makeDeviceDescriptor(const SimulatedDeviceIdentity &identity) {
  Bytes bytes = {18, USB_DESCRIPTOR_TYPE_DEVICE};
  putLittleEndian16(bytes, identity.bcdUSB);
  bytes.insert(bytes.end(), {identity.deviceClass, 0, 0, 64});
  putLittleEndian16(bytes, identity.vendor);
  putLittleEndian16(bytes, identity.product);
  putLittleEndian16(bytes, 0x0100);
  bytes.insert(bytes.end(),
               {identity.iManufacturer, identity.iProduct, identity.iSerialNumber, identity.configurations});
  return bytes;
}

Bytes makeConfigurationDescriptor(uint8_t value, const std::vector<SimulatedInterfaceSpec> &interfaces) {
  // Alternatives of one interface share its number, so a set gives the interface count. Two
  // alternatives of interface 0 plus interface 1 are three specs but count as two.
  std::set<uint8_t> numbers;
  for (const SimulatedInterfaceSpec &interface : interfaces) numbers.insert(interface.number);

  Bytes bytes = {9, USB_DESCRIPTOR_TYPE_CONFIGURATION, 0, 0, uint8_t(numbers.size()), value, 0, 0x80, 50};
  for (const SimulatedInterfaceSpec &interface : interfaces) {
    bytes.insert(bytes.end(), {9, USB_DESCRIPTOR_TYPE_INTERFACE, interface.number, interface.alternative,
                               uint8_t(interface.endpoints.size()), interface.interfaceClass, 0, 0, 0});
    // Class descriptors, such as the one from makeHidDescriptor, go between the interface
    // descriptor and its endpoints, which is where HID places them.
    bytes.insert(bytes.end(), interface.classDescriptors.begin(), interface.classDescriptors.end());
    for (const SimulatedEndpointSpec &endpoint : interface.endpoints) {
      bytes.insert(bytes.end(), {7, USB_DESCRIPTOR_TYPE_ENDPOINT, endpoint.address, endpoint.attributes});
      putLittleEndian16(bytes, endpoint.maximumPacketSize);
      bytes.push_back(endpoint.interval);
    }
  }
  // The total length covers all nested descriptors, so it is known only now and is patched over
  // the two zero placeholders. One bulkInterface gives 9 + 9 + 2 * 7 = 32, stored as 20 00 in
  // hexadecimal.
  bytes[2] = uint8_t(bytes.size());
  bytes[3] = uint8_t(bytes.size() >> 8);
  return bytes;
}

// The report descriptor's length ends the nine bytes, at offset 7. It should match what is given
// to setReportDescriptor, since nothing here compares the two.
Bytes makeHidDescriptor(uint16_t reportDescriptorLength) {
  Bytes bytes = {9, USB_DESCRIPTOR_TYPE_HID, 0x11, 0x01, 0, 1, USB_DESCRIPTOR_TYPE_REPORT};
  putLittleEndian16(bytes, reportDescriptorLength);
  return bytes;
}

// One vendor-specific interface, number 0 and alternative 0, with a bulk input endpoint at 0x81
// and a bulk output endpoint at 0x02. Both use the same packet size.
std::vector<SimulatedInterfaceSpec> bulkInterface(uint16_t maximumPacketSize) {
  return {{0, 0, 0xFF, {{0x81, 2, maximumPacketSize, 0}, {0x02, 2, maximumPacketSize, 0}}, {}}};
}

// The data counts too. A logged input transfer carries the bytes that were answered, so an
// expected setup must list them to compare equal.
bool SimulatedSetup::operator==(const SimulatedSetup &other) const {
  return std::memcmp(packet, other.packet, sizeof(packet)) == 0 && data == other.data;
}

// GoogleTest finds this by name lookup and uses it in failure messages. A device descriptor read
// prints as "Typ:80 Req:06 Val:0100 Idx:0000 Len:0012 [" followed by its data and a closing
// bracket.
void PrintTo(const SimulatedSetup &setup, std::ostream *stream) {
  char text[64];
  std::snprintf(text, sizeof(text), "Typ:%02X Req:%02X Val:%04X Idx:%04X Len:%04X [", setup.requestType(),
                setup.request(), setup.value(), setup.index(), setup.length());
  *stream << text;
  for (size_t index = 0; index < setup.data.size(); index += 1) {
    std::snprintf(text, sizeof(text), index ? " %02X" : "%02X", setup.data[index]);
    *stream << text;
  }
  *stream << "]";
}

SimulatedSetup setupPacket(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                           Bytes data) {
  SimulatedSetup setup{};
  // The request type is split into direction, recipient and type because the core's function takes
  // them separately. For example, 0xA1 becomes 0x80, 0x01 and 0x20.
  usbMakeSetupPacket(setup.packet, requestType & 0x80, requestType & 0x1F, requestType & 0x60, request, value, index,
                     length);
  setup.data = std::move(data);
  return setup;
}

// Until setLanguageDescriptor replaces it, string 0 offers one language, 0x0409, which is US
// English.
SimulatedUsbDevice::SimulatedUsbDevice(Bytes deviceDescriptor, std::vector<Bytes> configurations)
    : deviceDescriptor_(std::move(deviceDescriptor)),
      configurations_(std::move(configurations)),
      languages_{4, USB_DESCRIPTOR_TYPE_STRING, 0x09, 0x04} {}

// Frees the requests still outstanding. Reaping and cancelling both take their request off the
// list, so a block handed to the core is not freed again here.
SimulatedUsbDevice::~SimulatedUsbDevice() {
  for (Request *request : requests_) std::free(request);
}

// Each byte becomes one 16-bit unit, so "hi" is stored as 06 03 68 00 69 00. Text outside Latin-1
// is not converted. An index of 0 is never looked up here, because standardRequest answers it with
// the language list.
void SimulatedUsbDevice::setString(uint8_t index, const std::string &text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Bytes bytes = {uint8_t(2 + 2 * text.size()), USB_DESCRIPTOR_TYPE_STRING};
  // Reading the characters as unsigned keeps 0xE9 as E9 00. A signed character would be
  // sign-extended and give E9 FF.
  for (unsigned char character : text) putLittleEndian16(bytes, character);
  strings_[index] = bytes;
}

// The bytes are kept as given, header included, and nothing checks them, so a test can supply a
// malformed list.
void SimulatedUsbDevice::setLanguageDescriptor(Bytes bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  languages_ = std::move(bytes);
}

void SimulatedUsbDevice::setReportDescriptor(uint8_t interface, Bytes bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  reportDescriptors_[interface] = std::move(bytes);
}

void SimulatedUsbDevice::setRequestHandler(RequestHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

// Queues one transfer for an input address, direction bit included. Transfers are not merged: a
// read or a reaped request takes bytes from the oldest one only.
void SimulatedUsbDevice::feedInput(uint8_t address, const Bytes &transfer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    input_[address].push_back(transfer);
  }
  // Wakes a platformReap that is waiting for input. The mutex is already released, so the woken
  // thread can take it at once.
  changed_.notify_all();
}

// Counts transfers, not bytes. One that has been read in part still counts as one.
size_t SimulatedUsbDevice::pendingInput(uint8_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = input_.find(address);
  return found == input_.end() ? 0 : found->second.size();
}

// The swap leaves an empty list behind, so each transfer is returned once and a second call gives
// only what was written in between.
std::vector<Bytes> SimulatedUsbDevice::takeOutputTransfers(uint8_t number) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Bytes> transfers;
  transfers.swap(output_[number]);
  return transfers;
}

// Joins the transfers and so loses their boundaries; use takeOutputTransfers where those matter.
// It must be called without the mutex, which that method locks itself.
Bytes SimulatedUsbDevice::takeOutput(uint8_t number) {
  Bytes bytes;
  for (const Bytes &transfer : takeOutputTransfers(number)) bytes.insert(bytes.end(), transfer.begin(), transfer.end());
  return bytes;
}

// Waits until the transfers not yet taken hold at least the given number of bytes: three of 4
// bytes satisfy a size of 10. It returns false on time-out and removes nothing, so the output can
// still be taken afterwards.
bool SimulatedUsbDevice::awaitOutput(uint8_t number, size_t size, int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
    size_t total = 0;
    for (const Bytes &transfer : output_[number]) total += transfer.size();
    return total >= size;
  });
}

std::vector<SimulatedSetup> SimulatedUsbDevice::setupLog() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return setups_;
}

void SimulatedUsbDevice::clearSetupLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  setups_.clear();
}

// Makes the next count calls of one operation fail with the given errno value. A second call for
// the same operation replaces the first instead of adding to it, and a count of 0 cancels it.
void SimulatedUsbDevice::failNext(SimulatedUsbOperation operation, int error, unsigned count) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_[operation] = {error, count};
}

void SimulatedUsbDevice::unplug() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unplugged_ = true;
  }
  // A reaper blocked in platformReap has to wake to see the flag, otherwise it would go on waiting
  // for input that may never come.
  changed_.notify_all();
}

bool SimulatedUsbDevice::unplugged() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unplugged_;
}

uint8_t SimulatedUsbDevice::configuration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return configuration_;
}

std::set<uint8_t> SimulatedUsbDevice::claimedInterfaces() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return claimed_;
}

// An interface that was never switched is at alternative 0, which is also where
// platformSetConfiguration puts all of them back.
uint8_t SimulatedUsbDevice::alternative(uint8_t interface) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = alternatives_.find(interface);
  return found == alternatives_.end() ? 0 : found->second;
}

unsigned SimulatedUsbDevice::haltsCleared(uint8_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = halts_.find(address);
  return found == halts_.end() ? 0 : found->second;
}

// Counts the requests submitted for the address that have been neither reaped nor cancelled.
size_t SimulatedUsbDevice::pendingRequests(uint8_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return size_t(std::count_if(requests_.begin(), requests_.end(),
                              [&](const Request *request) { return request->address == address; }));
}

unsigned SimulatedUsbDevice::cancelledRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

unsigned SimulatedUsbDevice::descriptorReads(uint8_t type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = descriptorReads_.find(type);
  return found == descriptorReads_.end() ? 0 : found->second;
}

bool SimulatedUsbDevice::autosuspendDisabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return autosuspendDisabled_;
}

int SimulatedUsbDevice::openCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opened_;
}

// The bus adds 1 when the core reads the device descriptor and subtracts 1 when the extension is
// deallocated, so a count other than 0 at the end of a test shows a device left open.
void SimulatedUsbDevice::noteOpened(int change) {
  std::lock_guard<std::mutex> lock(mutex_);
  opened_ += change;
}

// Called with the mutex held.
bool SimulatedUsbDevice::failing(SimulatedUsbOperation operation) {
  // Being unplugged outranks a planned failure and does not use one up.
  if (unplugged_) {
    errno = ENODEV;
    return true;
  }
  auto found = failures_.find(operation);
  // An entry whose count has reached 0 stays in the map but no longer fails. After failNext with
  // EIO and 2, two calls fail and the third goes through.
  if (found == failures_.end() || !found->second.second) return false;
  errno = found->second.first;
  found->second.second -= 1;
  return true;
}

const Bytes *SimulatedUsbDevice::configurationByValue(uint8_t value) const {
  for (const Bytes &configuration : configurations_) {
    // Byte 5 of a configuration descriptor is its value, which is what a host selects by and need
    // not match its position in the list. Shorter entries are skipped, so the byte is there to
    // read.
    if (configuration.size() > 5 && configuration[5] == value) return &configuration;
  }
  return nullptr;
}

bool SimulatedUsbDevice::platformReadDeviceDescriptor(unsigned char *descriptor) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failing(SimulatedUsbOperation::ReadDeviceDescriptor)) return false;
  // A descriptor that is too short reads as an I/O error instead of being copied past its end.
  // Bytes beyond the standard size are ignored.
  if (deviceDescriptor_.size() < USB_DEVICE_DESCRIPTOR_SIZE) {
    errno = EIO;
    return false;
  }
  std::memcpy(descriptor, deviceDescriptor_.data(), USB_DEVICE_DESCRIPTOR_SIZE);
  return true;
}

bool SimulatedUsbDevice::platformSetConfiguration(uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failing(SimulatedUsbOperation::SetConfiguration)) return false;
  if (!configurationByValue(value)) {
    errno = EINVAL;
    return false;
  }
  configuration_ = value;
  // Selecting a configuration, even the current one, resets its interfaces to alternative 0.
  // Claims are left as they are.
  alternatives_.clear();
  return true;
}

bool SimulatedUsbDevice::platformClaim(uint8_t interface) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failing(SimulatedUsbOperation::ClaimInterface)) return false;
  // The insertion fails if the interface is already claimed, so a second claim without a release
  // gives EBUSY.
  if (!claimed_.insert(interface).second) {
    errno = EBUSY;
    return false;
  }
  return true;
}

// Does not go through failing(), so an interface can still be released after the device is
// unplugged, as cleanup needs. Releasing one that is not claimed gives EINVAL.
bool SimulatedUsbDevice::platformRelease(uint8_t interface) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!claimed_.erase(interface)) {
    errno = EINVAL;
    return false;
  }
  return true;
}

bool SimulatedUsbDevice::platformSetAlternative(uint8_t interface, uint8_t alternative) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failing(SimulatedUsbOperation::SetAlternative)) return false;
  // The number is recorded without checking that the configuration has such an alternative.
  alternatives_[interface] = alternative;
  return true;
}

bool SimulatedUsbDevice::platformClearHalt(uint8_t address) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Checks for unplugging directly, because no planned failure applies to clearing a halt.
  if (unplugged_) {
    errno = ENODEV;
    return false;
  }
  halts_[address] += 1;
  return true;
}

bool SimulatedUsbDevice::platformDisableAutosuspend() {
  std::lock_guard<std::mutex> lock(mutex_);
  autosuspendDisabled_ = true;
  return true;
}

// Called with the mutex held.
bool SimulatedUsbDevice::standardRequest(const SimulatedSetup &setup, unsigned char *buffer, ssize_t *result) {
  // Only standard requests that read from the device are answered here. Class and vendor requests,
  // and anything sent to the device, go to the handler.
  if ((setup.requestType() & 0x60) != UsbControlType_Standard || !(setup.requestType() & 0x80)) return false;
  uint8_t recipient = setup.requestType() & 0x1F;
  const Bytes *answer = nullptr;
  // Declared outside the switch because the answer may point to it until the copy at the end.
  Bytes single;

  switch (setup.request()) {
    case USB_REQUEST_GET_DESCRIPTOR: {
      // The value holds the type in its high byte and the index in its low one: 0x0302 asks for
      // string 2.
      uint8_t type = uint8_t(setup.value() >> 8);
      uint8_t index = uint8_t(setup.value());
      // Counted before the lookup, so a read that ends in a stall is included.
      descriptorReads_[type] += 1;
      if (recipient == UsbControlRecipient_Interface && type == USB_DESCRIPTOR_TYPE_REPORT) {
        // For a report descriptor the setup index carries the interface number.
        auto found = reportDescriptors_.find(uint8_t(setup.index()));
        if (found != reportDescriptors_.end()) answer = &found->second;
      } else if (recipient == UsbControlRecipient_Device && type == USB_DESCRIPTOR_TYPE_DEVICE) {
        answer = &deviceDescriptor_;
      } else if (recipient == UsbControlRecipient_Device && type == USB_DESCRIPTOR_TYPE_CONFIGURATION) {
        if (index < configurations_.size()) answer = &configurations_[index];
      } else if (recipient == UsbControlRecipient_Device && type == USB_DESCRIPTOR_TYPE_STRING) {
        if (index == 0) {
          answer = &languages_;
        } else {
          auto found = strings_.find(index);
          if (found != strings_.end()) answer = &found->second;
        }
      }
      break;
    }

    case USB_REQUEST_GET_CONFIGURATION:
      if (recipient != UsbControlRecipient_Device) return false;
      single = {configuration_};
      answer = &single;
      break;

    case USB_REQUEST_GET_INTERFACE: {
      if (recipient != UsbControlRecipient_Interface) return false;
      auto found = alternatives_.find(uint8_t(setup.index()));
      single = {found == alternatives_.end() ? uint8_t(0) : found->second};
      answer = &single;
      break;
    }

    default:
      return false;
  }

  // A descriptor that was asked for but does not exist stalls, as on a real device. The handler is
  // not asked, so it cannot supply one.
  if (!answer) {
    errno = EPIPE;
    *result = -1;
    return true;
  }
  // The answer is cut to what the host asked for. A first read of 9 bytes from a 32-byte
  // configuration returns just its header, from which the host learns the full length.
  size_t count = std::min<size_t>(answer->size(), setup.length());
  if (count) std::memcpy(buffer, answer->data(), count);
  *result = ssize_t(count);
  return true;
}

// The fallback when no handler is set: every request that standardRequest leaves over stalls.
ssize_t SimulatedUsbDevice::handleRequest(const SimulatedSetup &, unsigned char *) {
  errno = EPIPE;
  return -1;
}

// Logs the setup, then tries a planned failure, the standard answers and the handler, in that
// order. A result of -1 comes with errno set by whichever step refused.
ssize_t SimulatedUsbDevice::platformControl(const unsigned char *packet, unsigned char *buffer) {
  SimulatedSetup setup{};
  std::memcpy(setup.packet, packet, sizeof(setup.packet));
  bool in = packet[0] & 0x80;
  // Data sent to the device is logged now. For input the buffer holds nothing yet, so its data is
  // added once the answer is known.
  if (!in && buffer) setup.data.assign(buffer, buffer + setup.length());

  ssize_t result;
  std::unique_lock<std::mutex> lock(mutex_);
  // Logged before the failure check, so that a test also sees the transfers that fail.
  setups_.push_back(setup);
  if (failing(SimulatedUsbOperation::Control)) return -1;
  if (!standardRequest(setup, buffer, &result)) {
    if (handler_) {
      // The handler is copied under the lock and called without it. It may then call the device's
      // own methods, feedInput for instance, which would deadlock on this non-recursive mutex, or
      // replace itself through setRequestHandler.
      RequestHandler handler = handler_;
      lock.unlock();
      result = handler(setup, buffer);
    } else {
      lock.unlock();
      result = handleRequest(setup, buffer);
    }
    lock.lock();
  }
  if (in && result > 0) setups_.back().data.assign(buffer, buffer + result);
  return result;
}

// Never blocks: an empty queue gives EAGAIN whatever time-out the core asked for.
ssize_t SimulatedUsbDevice::platformRead(uint8_t address, unsigned char *buffer, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failing(SimulatedUsbOperation::ReadEndpoint)) return -1;
  std::deque<Bytes> &queue = input_[address];
  if (queue.empty()) {
    errno = EAGAIN;
    return -1;
  }
  Bytes &transfer = queue.front();
  size_t count = std::min(length, transfer.size());
  if (count) std::memcpy(buffer, transfer.data(), count);
  // The rest of a longer transfer stays at the front. Reading 10 bytes with a length of 4 returns
  // 4, 4 and 2. An empty transfer returns 0 and is removed, which differs from the -1 of an empty
  // queue.
  if (count < transfer.size()) {
    transfer.erase(transfer.begin(), transfer.begin() + ptrdiff_t(count));
  } else {
    queue.pop_front();
  }
  return ssize_t(count);
}

// Each call is kept as one transfer, even an empty one, under the endpoint number without its
// direction bit. The full length is always reported as written.
ssize_t SimulatedUsbDevice::platformWrite(uint8_t number, const unsigned char *data, size_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failing(SimulatedUsbOperation::WriteEndpoint)) return -1;
    output_[number].emplace_back(data, data + length);
  }
  changed_.notify_all();
  return ssize_t(length);
}

// Queues a request that platformReap will complete. Requests for one address complete in the order
// of submission, because reaping searches the list from its front.
void *SimulatedUsbDevice::platformSubmit(uint8_t address, size_t length, void *context) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failing(SimulatedUsbOperation::SubmitRequest)) return nullptr;
  // One block: the handle the core keeps, and what it frees once reaped.
  Request *request = static_cast<Request *>(std::malloc(sizeof(Request) + length));
  if (!request) {
    errno = ENOMEM;
    return nullptr;
  }
  *request = {address, length, context};
  requests_.push_back(request);
  return request;
}

// The handle is only compared with the listed pointers before it is found, so one that was already
// reaped or cancelled gives EINVAL and is not freed twice.
bool SimulatedUsbDevice::platformCancel(void *handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto request = std::find(requests_.begin(), requests_.end(), static_cast<Request *>(handle));
  if (request == requests_.end()) {
    errno = EINVAL;
    return false;
  }
  std::free(*request);
  requests_.erase(request);
  cancelled_ += 1;
  return true;
}

// Completes the oldest request for an address with the oldest input queued for it. It returns the
// request's block, which then belongs to the caller, or null with errno set.
void *SimulatedUsbDevice::platformReap(uint8_t address, UsbResponse *response, bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    // Checked again after each wake, so a waiting reaper returns with ENODEV when the device is
    // unplugged.
    if (failing(SimulatedUsbOperation::ReapResponse)) return nullptr;
    auto pending = std::find_if(requests_.begin(), requests_.end(),
                                [&](const Request *request) { return request->address == address; });
    // With no request outstanding there is nothing input could complete, so this returns at once
    // even when asked to wait.
    if (pending == requests_.end()) {
      errno = EAGAIN;
      return nullptr;
    }
    std::deque<Bytes> &queue = input_[address];
    if (!queue.empty()) {
      Request *request = *pending;
      requests_.erase(pending);
      Bytes &transfer = queue.front();
      size_t count = std::min(request->length, transfer.size());
      if (count) std::memcpy(request->data(), transfer.data(), count);
      // Input beyond the request's length stays queued for the next request, as in platformRead.
      if (count < transfer.size()) {
        transfer.erase(transfer.begin(), transfer.begin() + ptrdiff_t(count));
      } else {
        queue.pop_front();
      }
      // The request is off the list and the data copied, so the rest needs no lock, and the input
      // filters run without holding it.
      lock.unlock();

      *response = {request->context, request->data(), request->length, ssize_t(count)};
      if (request->context) {
        // The context is taken to be the endpoint the request was submitted for. Filters may
        // change the number of bytes, up to the request's length, and a rejected transfer is
        // reported with a count of -1.
        size_t filtered = count;
        bool accepted = usbApplyInputFilters(static_cast<UsbEndpoint *>(request->context), request->data(),
                                             request->length, &filtered);
        response->count = accepted ? ssize_t(filtered) : -1;
      }
      return request;
    }
    if (!wait) {
      errno = EAGAIN;
      return nullptr;
    }
    // Releases the mutex while it sleeps. The loop then checks everything afresh, because a wake
    // may be spurious or be meant for another address.
    changed_.wait(lock);
  }
}

// Buses nest: each remembers the one before it and restores it when destroyed, so they must be
// destroyed in reverse order. The operations are plain functions that cannot capture a bus, which
// is why the search goes through the global pointer.
SimulatedUsbBus::SimulatedUsbBus() : previous_(currentBus) {
  currentBus = this;
  static const UsbPlatformOperations operations = {
      .name = "simulated",
      .usbSearchDevices = [](UsbDeviceChooser chooser, void *data) -> UsbDevice * {
        if (!currentBus) return nullptr;
        for (const auto &device : currentBus->devices()) {
          if (device->unplugged()) continue;
          // Testing a device reads its descriptor, which raises the open count. The count from
          // before shows whether a device that was passed over has to be lowered again.
          int opened = device->openCount();
          UsbDevice *found = usbTestDevice(reinterpret_cast<UsbDeviceExtension *>(device.get()), chooser, data);
          if (found) return found;
          // A device the chooser passed over is handed back without being freed.
          if (device->openCount() > opened) device->noteOpened(-1);
        }
        return nullptr;
      },
      .usbReadDeviceDescriptor =
          [](UsbDevice *device) {
            unsigned char bytes[USB_DEVICE_DESCRIPTOR_SIZE];
            SimulatedUsbDevice *simulation = simulated(device);
            if (!simulation->platformReadDeviceDescriptor(bytes)) return false;
            usbParseDeviceDescriptor(&device->deviceDescriptor, bytes);
            // Counted only once the read has succeeded, so a failed read leaves nothing to undo.
            simulation->noteOpened(1);
            return true;
          },
      .usbDeallocateDeviceExtension =
          [](UsbDeviceExtension *extension) { reinterpret_cast<SimulatedUsbDevice *>(extension)->noteOpened(-1); },
      .usbDisableAutosuspend = [](UsbDevice *device) { return simulated(device)->platformDisableAutosuspend(); },
      .usbSetConfiguration = [](UsbDevice *device,
                                uint8_t value) { return simulated(device)->platformSetConfiguration(value); },
      .usbClaimInterface = [](UsbDevice *device,
                              uint8_t interface) { return simulated(device)->platformClaim(interface); },
      .usbReleaseInterface = [](UsbDevice *device,
                                uint8_t interface) { return simulated(device)->platformRelease(interface); },
      .usbSetAlternative =
          [](UsbDevice *device, uint8_t interface, uint8_t alternative) {
            return simulated(device)->platformSetAlternative(interface, alternative);
          },
      .usbClearHalt = [](UsbDevice *device, uint8_t address) { return simulated(device)->platformClearHalt(address); },
      .usbControlTransfer = [](UsbDevice *device, uint8_t direction, uint8_t recipient, uint8_t type, uint8_t request,
                               uint16_t value, uint16_t index, void *buffer, uint16_t length, int) -> ssize_t {
        unsigned char packet[8];
        usbMakeSetupPacket(packet, direction, recipient, type, request, value, index, length);
        usbLogSetupPacket(packet);
        return simulated(device)->platformControl(packet, static_cast<unsigned char *>(buffer));
      },
      .usbAllocateEndpointExtension = [](UsbEndpoint *) { return true; },
      .usbDeallocateEndpointExtension = [](UsbEndpointExtension *) {},
      .usbReadEndpoint = [](UsbDevice *device, uint8_t number, void *buffer, size_t length, int) -> ssize_t {
        // The core passes a bare endpoint number, while the input queues are keyed by address: 1
        // becomes 0x81.
        uint8_t address = number | USB_ENDPOINT_DIRECTION_IN;
        ssize_t count = simulated(device)->platformRead(address, static_cast<unsigned char *>(buffer), length);
        // Errors and empty transfers skip the filters, which need data to work on.
        if (count <= 0) return count;
        UsbEndpoint *endpoint = usbGetInputEndpoint(device, number);
        size_t filtered = size_t(count);
        if (!endpoint || !usbApplyInputFilters(endpoint, buffer, length, &filtered)) return -1;
        return ssize_t(filtered);
      },
      .usbWriteEndpoint = [](UsbDevice *device, uint8_t number, const void *data, size_t length, int) -> ssize_t {
        // Drops the direction bit, so output is filed under the number that takeOutput and
        // awaitOutput expect.
        return simulated(device)->platformWrite(number & 0x7F, static_cast<const unsigned char *>(data), length);
      },
      .usbSubmitRequest = [](UsbDevice *device, uint8_t address, void *, size_t length, void *context) -> void * {
        return simulated(device)->platformSubmit(address, length, context);
      },
      .usbCancelRequest = [](UsbDevice *device, void *request) { return simulated(device)->platformCancel(request); },
      .usbReapResponse = [](UsbDevice *device, uint8_t address, UsbResponse *response, bool wait) -> void * {
        return simulated(device)->platformReap(address, response, wait);
      },
      .usbMonitorInputEndpoint = [](UsbDevice *, uint8_t, int (*)(const MonitorNotice *), void *) { return false; },
  };
  scope_ = std::make_unique<UsbPlatformScope>(operations);
}

SimulatedUsbBus::~SimulatedUsbBus() {
  // The simulated operations are withdrawn first, while the global pointer they use still refers
  // to this bus.
  scope_.reset();
  currentBus = previous_;
}

SimulatedUsbBus *SimulatedUsbBus::current() { return currentBus; }

SimulatedUsbDevice &SimulatedUsbBus::plug(Bytes deviceDescriptor, std::vector<Bytes> configurations) {
  return plug(std::make_unique<SimulatedUsbDevice>(std::move(deviceDescriptor), std::move(configurations)));
}
