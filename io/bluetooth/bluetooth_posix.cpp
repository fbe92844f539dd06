// Bluetooth on Linux: RFCOMM and L2CAP through the kernel's socket
// interface, channel discovery by our own SDP client, and names from BlueZ.
// The few address records of the kernel's interface are our own.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

#include "core/log.h"
#include "core/loop/descriptor_io.h"
#include "core/loop/io.h"
#include "core/loop/request.h"
#include "io/bluetooth/bluetooth.h"
#include "io/bluetooth/bluez_names.h"
#include "io/bluetooth/kernel_sockets.h"
#include "io/bluetooth/sdp.h"
#include "io/generic/bluetooth_platform.h"
#include "io/generic/device_read.h"

namespace {

// The platform's per-connection record behind BluetoothConnectionExtension.
struct RfcommConnection {
  uint64_t address;
  // The RFCOMM socket; a fresh one for each connect after a failed one.
  int socket;
  // Set by the first linuxOpenChannel whatever its outcome; from then on each open begins with a
  // new socket.
  bool connectTried;
  // Null while no watch is registered.
  RequestHandle *inputMonitor;
};

// Valid only for pointers made by linuxNewConnectionExtension, which casts the other way; another
// platform's record must not come here.
RfcommConnection *rfcommOf(BluetoothConnectionExtension *extension) {
  return reinterpret_cast<RfcommConnection *>(extension);
}

constexpr int bluetoothLog = LOG_CATEGORY(BLUETOOTH_IO);

// Non-blocking, so that connects and reads return at once and the waiting is done with a time-out
// in the wait loop.
int openSocket(int type, int protocol, const char *action) {
  int fd = ::socket(AF_BLUETOOTH, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  if (fd == -1) logErrnoFailure(action);
  return fd;
}

// A non-blocking connect finished through the wait loop.
bool connectSocket(int fd, const sockaddr *address, socklen_t size, int timeout) {
  if (::connect(fd, address, size) == 0) return true;
  // These two errors mean the connect may still finish; any other is final and stays in errno for
  // the caller.
  if (errno != EINPROGRESS && errno != EAGAIN) return false;

  if (!awaitDescriptorOutput(fd, timeout)) {
    // A wait that ran out is reported as a connect time-out, since EAGAIN would read as "try
    // again".
    if (errno == EAGAIN) errno = ETIMEDOUT;
    return false;
  }
  // A writable socket only shows that the connect has ended. SO_ERROR tells how: 0 for success,
  // otherwise the error, which goes to errno so that linuxOpenChannel can recognize EBUSY.
  int error = 0;
  socklen_t length = sizeof(error);
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == -1) return false;
  if (error) {
    errno = error;
    return false;
  }
  return true;
}

BluetoothConnectionExtension *linuxNewConnectionExtension(uint64_t address) {
  // The socket comes first, so that a system without Bluetooth fails here.
  int fd = openSocket(SOCK_STREAM, BLUETOOTH_PROTOCOL_RFCOMM, "RFCOMM socket");
  if (fd == -1) return nullptr;

  RfcommConnection *connection = new (std::nothrow) RfcommConnection{address, fd, false, nullptr};
  if (!connection) {
    logOutOfMemory();
    ::close(fd);
    errno = ENOMEM;
  }
  // After a failed allocation the pointer is null and stays null through the cast, with errno
  // ENOMEM.
  return reinterpret_cast<BluetoothConnectionExtension *>(connection);
}

// Clearing the handle makes a second stop harmless; both the release and each change of monitor
// come through here.
void stopInputMonitor(RfcommConnection *extension) {
  if (extension->inputMonitor) {
    cancelHandle(extension->inputMonitor);
    extension->inputMonitor = nullptr;
  }
}

void linuxReleaseConnectionExtension(BluetoothConnectionExtension *opaque) {
  RfcommConnection *extension = rfcommOf(opaque);
  // The watch goes before its descriptor is closed, or it would refer to a closed or reused
  // number.
  stopInputMonitor(extension);
  closeDescriptor(&extension->socket);
  delete extension;
}

bool linuxDiscoverChannel(uint8_t *channel, BluetoothConnectionExtension *opaque, int timeout) {
  RfcommConnection *extension = rfcommOf(opaque);
  // The query has its own short-lived socket; the RFCOMM socket is not touched.
  int fd = openSocket(SOCK_SEQPACKET, BLUETOOTH_PROTOCOL_L2CAP, "L2CAP socket");
  if (fd == -1) return false;

  L2capSocketAddress address = {};
  address.family = AF_BLUETOOTH;
  address.psm = toLittleEndian16(SDP_PSM);
  // The kernel wants the lowest byte first: 0x001122334455 becomes 55 44 33 22 11 00.
  address.address = toKernelAddress(extension->address);

  bool found = false;
  if (!connectSocket(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address), timeout)) {
    logErrnoFailure("SDP connect");
  } else {
    // The query gets the full time-out again after the connect, so with 5000 ms the whole
    // discovery can last about 10 seconds.
    found = askSdpSerialPortChannel(fd, timeout, channel);
  }

  // Closing may change errno, so the cause of a failure is carried across it.
  int error = errno;
  ::close(fd);
  errno = error;
  return found;
}

bool linuxOpenChannel(BluetoothConnectionExtension *opaque, uint8_t channel, int timeout) {
  RfcommConnection *extension = rfcommOf(opaque);
  if (extension->connectTried) {
    // The new socket is opened before the old one is closed; if that fails, the record still holds
    // a descriptor it owns for the release to close.
    int fd = openSocket(SOCK_STREAM, BLUETOOTH_PROTOCOL_RFCOMM, "RFCOMM socket");
    if (fd == -1) return false;
    closeDescriptor(&extension->socket);
    extension->socket = fd;
  }
  extension->connectTried = true;

  RfcommSocketAddress address = {};
  address.family = AF_BLUETOOTH;
  address.address = toKernelAddress(extension->address);
  address.channel = channel;

  if (connectSocket(extension->socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address), timeout)) {
    logPrintf(bluetoothLog, "RFCOMM connected: fd=%d", extension->socket);
    return true;
  }

  // Saved before logging, which may change errno; the caller decides on a retry by EBUSY.
  int error = errno;
  if (error == EBUSY) {
    logPrintf(bluetoothLog, "device busy");
  } else {
    logSystemError(error, "RFCOMM connect");
  }
  errno = error;
  return false;
}

bool linuxPollInput(BluetoothConnectionExtension *opaque, int timeout) {
  RfcommConnection *extension = rfcommOf(opaque);
  pollfd descriptor = {extension->socket, POLLIN, 0};
  // A look without waiting. poll also reports a hang-up or an error unasked, so true can mean that
  // the next read will fail instead of giving data.
  if (::poll(&descriptor, 1, 0) > 0) return true;
  if (timeout <= 0) {
    errno = EAGAIN;
    return false;
  }
  return awaitDescriptorInput(extension->socket, timeout);
}

ssize_t linuxGetData(BluetoothConnectionExtension *opaque, void *buffer, size_t size, int initialTimeout,
                     int subsequentTimeout) {
  return readDeviceDescriptor(rfcommOf(opaque)->socket, buffer, size, initialTimeout, subsequentTimeout, "RFCOMM read");
}

ssize_t linuxPutData(BluetoothConnectionExtension *opaque, const void *data, size_t size) {
  ssize_t count = writeDescriptorAll(rfcommOf(opaque)->socket, data, size);
  if (count == -1) logErrnoFailure("RFCOMM write");
  return count;
}

bool linuxMonitorInput(BluetoothConnection *connection, MonitorCallback callback, void *data) {
  RfcommConnection *extension = rfcommOf(connection->extension);
  // The old watch is always cancelled first, so a connection has at most one, and a null callback
  // needs nothing more.
  stopInputMonitor(extension);
  if (!callback) return true;
  return watchFileInput(&extension->inputMonitor, extension->socket, callback, data);
}

}  // namespace

const BluetoothPlatformOperations linuxBluetoothOperations = {
    .name = "linux",
    .bthNewConnectionExtension = linuxNewConnectionExtension,
    .bthReleaseConnectionExtension = linuxReleaseConnectionExtension,
    .bthDiscoverChannel = linuxDiscoverChannel,
    .bthOpenChannel = linuxOpenChannel,
    .bthPollInput = linuxPollInput,
    .bthGetData = linuxGetData,
    .bthPutData = linuxPutData,
    .bthMonitorInput = linuxMonitorInput,
    .bthObtainDeviceName = obtainBluezDeviceName,
};
