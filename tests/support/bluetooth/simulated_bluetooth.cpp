/*
 * Plays a Bluetooth platform with a map of devices and Unix socket pairs. Opening a channel makes
 * a pair: one end goes to the program through its connection, the other stays with the device as
 * the peer, through which send, receive and hangUp act for the remote side. The operations reach
 * the map through one file-wide pointer that the SimulatedBluetooth object sets and clears, so
 * that object must outlive every connection made under it.
 */
#include "tests/support/bluetooth/simulated_bluetooth.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/loop/descriptor_io.h"
#include "core/loop/io.h"
#include "core/loop/request.h"
#include "io/bluetooth/bluetooth.h"
#include "io/generic/device_read.h"

namespace {

// The platform's per-connection record behind BluetoothConnectionExtension.
struct SimulatedConnection {
  uint64_t address;
  // Stays -1 until a channel is opened; the connection owns it and closes it on release.
  int fd;
  RequestHandle *inputMonitor;
};

SimulatedConnection *simulatedOf(BluetoothConnectionExtension *extension) {
  return reinterpret_cast<SimulatedConnection *>(extension);
}

// Points at the map of the one live SimulatedBluetooth and is null otherwise, when deviceAt must
// not be called.
std::map<uint64_t, SimulatedBluetooth::Device> *devices = nullptr;

SimulatedBluetooth::Device *deviceAt(uint64_t address) {
  auto found = devices->find(address);
  return found == devices->end() ? nullptr : &found->second;
}

uint64_t addressOf(const std::string &text) {
  uint64_t address;
  if (!bthParseAddress(&address, text.c_str())) throw std::invalid_argument("bad Bluetooth address: " + text);
  return address;
}

// Resets the variable as well, so a second call on it does nothing.
void closeFd(int &fd) {
  if (fd != -1) ::close(fd);
  fd = -1;
}

BluetoothConnectionExtension *simulatedNewExtension(uint64_t address) {
  SimulatedConnection *connection = new (std::nothrow) SimulatedConnection{address, -1, nullptr};
  if (!connection) errno = ENOMEM;
  return reinterpret_cast<BluetoothConnectionExtension *>(connection);
}

void stopMonitor(SimulatedConnection *connection) {
  if (connection->inputMonitor) cancelHandle(connection->inputMonitor);
  connection->inputMonitor = nullptr;
}

void simulatedReleaseExtension(BluetoothConnectionExtension *extension) {
  SimulatedConnection *connection = simulatedOf(extension);
  // The monitor goes first, because it watches the descriptor that is closed below.
  stopMonitor(connection);
  // A later connection to the same device may have replaced the program descriptor, so it is
  // cleared only while it is still this connection's own.
  if (SimulatedBluetooth::Device *device = deviceAt(connection->address); device && device->program == connection->fd) {
    device->program = -1;
  }
  closeFd(connection->fd);
  delete connection;
}

bool simulatedDiscoverChannel(uint8_t *channel, BluetoothConnectionExtension *extension, int timeout) {
  SimulatedBluetooth::Device *device = deviceAt(simulatedOf(extension)->address);
  if (!device) {
    errno = EHOSTDOWN;
    return false;
  }
  // Counted before the channel is checked, so a lookup that finds no service (channel 0) counts
  // too.
  device->discoveries += 1;
  if (!device->channel) {
    errno = ENOENT;
    return false;
  }
  *channel = device->channel;
  return true;
}

bool simulatedOpenChannel(BluetoothConnectionExtension *extension, uint8_t channel, int timeout) {
  SimulatedConnection *connection = simulatedOf(extension);
  SimulatedBluetooth::Device *device = deviceAt(connection->address);
  if (!device) {
    errno = EHOSTDOWN;
    return false;
  }
  device->connectAttempts += 1;
  device->channelsTried.push_back(channel);
  device->connectTimeout = timeout;

  // Each scripted error fails one attempt and is used up, ahead of the channel check: with two
  // errors queued, the third attempt is the first to have its channel compared.
  if (!device->script.empty()) {
    int error = device->script.front();
    device->script.erase(device->script.begin());
    errno = error;
    return false;
  }
  if (!channel || channel != device->channel) {
    errno = ECONNREFUSED;
    return false;
  }

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == -1) return false;
  if (!setDescriptorBlocking(pair[0], 0)) {
    // Saved because the two close calls may change errno.
    int error = errno;
    ::close(pair[0]);
    ::close(pair[1]);
    errno = error;
    return false;
  }
  // A new connection displaces the old peer, so an earlier program end still open reads end of
  // stream. The device's program field is only a copy for connected; the connection owns that
  // descriptor.
  closeFd(device->peer);
  device->peer = pair[1];
  device->program = pair[0];
  connection->fd = pair[0];
  return true;
}

bool simulatedPollInput(BluetoothConnectionExtension *extension, int timeout) {
  int fd = simulatedOf(extension)->fd;
  pollfd descriptor = {fd, POLLIN, 0};
  // A peer that hung up also makes poll return a positive count, so it passes for input and the
  // following read meets the end of the stream.
  if (::poll(&descriptor, 1, 0) > 0) return true;
  if (timeout <= 0) {
    errno = EAGAIN;
    return false;
  }
  return awaitDescriptorInput(fd, timeout);
}

ssize_t simulatedGetData(BluetoothConnectionExtension *extension, void *buffer, size_t size, int initialTimeout,
                         int subsequentTimeout) {
  // Read as the Linux back end reads its socket.
  return readDeviceDescriptor(simulatedOf(extension)->fd, buffer, size, initialTimeout, subsequentTimeout,
                              "simulated RFCOMM read");
}

ssize_t simulatedPutData(BluetoothConnectionExtension *extension, const void *data, size_t size) {
  return writeDescriptorAll(simulatedOf(extension)->fd, data, size);
}

bool simulatedMonitorInput(BluetoothConnection *connection, MonitorCallback callback, void *data) {
  SimulatedConnection *simulated = simulatedOf(connection->extension);
  // Any earlier monitor is dropped first, so at most one watches the descriptor; a null callback
  // just stops monitoring.
  stopMonitor(simulated);
  if (!callback) return true;
  return watchFileInput(&simulated->inputMonitor, simulated->fd, callback, data);
}

char *simulatedObtainDeviceName(uint64_t address, int timeout) {
  SimulatedBluetooth::Device *device = deviceAt(address);
  if (!device) {
    errno = EHOSTDOWN;
    return nullptr;
  }
  device->nameLookups += 1;
  if (device->name.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  // The copy comes from strdup, so it has to be released with free.
  return strdup(device->name.c_str());
}

const BluetoothPlatformOperations simulatedOperations = {
    .name = "simulated",
    .bthNewConnectionExtension = simulatedNewExtension,
    .bthReleaseConnectionExtension = simulatedReleaseExtension,
    .bthDiscoverChannel = simulatedDiscoverChannel,
    .bthOpenChannel = simulatedOpenChannel,
    .bthPollInput = simulatedPollInput,
    .bthGetData = simulatedGetData,
    .bthPutData = simulatedPutData,
    .bthMonitorInput = simulatedMonitorInput,
    .bthObtainDeviceName = simulatedObtainDeviceName,
};

}  // namespace

SimulatedBluetooth::SimulatedBluetooth() : scope_(simulatedOperations) {
  // Throws before the pointer is changed, so the first object's map stays in use.
  if (devices) throw std::logic_error("one simulated Bluetooth platform at a time");
  devices = &devices_;
  bthForgetDevices();
}

SimulatedBluetooth::~SimulatedBluetooth() {
  bthForgetDevices();
  // Only the device ends are closed here; the program ends are closed when their connections are
  // released.
  for (auto &[address, device] : devices_) closeFd(device.peer);
  devices = nullptr;
}

// An unknown address throws here, whereas findDevice gives null, which the queries below turn into
// -1, 0, false or an empty list.
SimulatedBluetooth::Device &SimulatedBluetooth::device(const std::string &address) {
  auto found = devices_.find(addressOf(address));
  if (found == devices_.end()) throw std::invalid_argument("no simulated device " + address);
  return found->second;
}

const SimulatedBluetooth::Device *SimulatedBluetooth::findDevice(const std::string &address) const {
  auto found = devices_.find(addressOf(address));
  return found == devices_.end() ? nullptr : &found->second;
}

void SimulatedBluetooth::addDevice(const std::string &address, const std::string &name, uint8_t channel) {
  // Adding a known address again changes its name and channel but keeps its counters, script and
  // open peer.
  Device &added = devices_[addressOf(address)];
  added.name = name;
  added.channel = channel;
}

void SimulatedBluetooth::scriptConnect(const std::string &address, int error, unsigned times) {
  Device &scripted = device(address);
  // Appends to what is queued: two EBUSY and then one EIO fail the next three attempts in that
  // order.
  scripted.script.insert(scripted.script.end(), times, error);
}

int SimulatedBluetooth::peer(const std::string &address) const {
  const Device *found = findDevice(address);
  return found ? found->peer : -1;
}

bool SimulatedBluetooth::send(const std::string &address, const std::vector<uint8_t> &bytes) const {
  int fd = peer(address);
  return fd != -1 && writeDescriptorAll(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

std::vector<uint8_t> SimulatedBluetooth::receive(const std::string &address, size_t size, int timeout) const {
  std::vector<uint8_t> bytes;
  int fd = peer(address);
  // Stops at the wanted size, a wait that runs out, end of stream or an error, so the result may
  // be short. The timeout starts anew for each wait, and a read never takes more than is still
  // wanted: for 300 bytes, at most 256 and then the remainder.
  while (fd != -1 && bytes.size() < size) {
    pollfd descriptor = {fd, POLLIN, 0};
    if (::poll(&descriptor, 1, timeout) <= 0) break;
    uint8_t buffer[256];
    ssize_t count = ::read(fd, buffer, std::min(sizeof(buffer), size - bytes.size()));
    if (count <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + count);
  }
  return bytes;
}

// Only the device's end closes, so connected stays true until the program releases its connection.
void SimulatedBluetooth::hangUp(const std::string &address) { closeFd(device(address).peer); }

bool SimulatedBluetooth::connected(const std::string &address) const {
  const Device *found = findDevice(address);
  return found && found->program != -1;
}

unsigned SimulatedBluetooth::connectAttempts(const std::string &address) const {
  const Device *found = findDevice(address);
  return found ? found->connectAttempts : 0;
}

std::vector<uint8_t> SimulatedBluetooth::channelsTried(const std::string &address) const {
  const Device *found = findDevice(address);
  return found ? found->channelsTried : std::vector<uint8_t>{};
}

unsigned SimulatedBluetooth::discoveries(const std::string &address) const {
  const Device *found = findDevice(address);
  return found ? found->discoveries : 0;
}

unsigned SimulatedBluetooth::nameLookups(const std::string &address) const {
  const Device *found = findDevice(address);
  return found ? found->nameLookups : 0;
}

// Gives the timeout of the latest attempt, even a failed one; 0 also stands for an unknown
// address.
int SimulatedBluetooth::connectTimeout(const std::string &address) const {
  const Device *found = findDevice(address);
  return found ? found->connectTimeout : 0;
}
