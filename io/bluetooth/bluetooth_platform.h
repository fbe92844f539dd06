#pragma once
// The boundary between the Bluetooth layer and the system. The Linux back
// end (RFCOMM and L2CAP sockets, our own SDP client, names from BlueZ) is
// installed by default; the DOS build's unsupported form and the test
// suite's simulated platform are installed for a scope.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "core/loop/io.h"

struct BluetoothConnection;
// Each platform's own per-connection record, opaque to the layer.
struct BluetoothConnectionExtension;

struct BluetoothPlatformOperations {
  const char *name;
  // Null with errno set when the connection cannot even be prepared.
  BluetoothConnectionExtension *(*bthNewConnectionExtension)(uint64_t address);
  void (*bthReleaseConnectionExtension)(BluetoothConnectionExtension *extension);
  // The device's serial-port RFCOMM channel.
  bool (*bthDiscoverChannel)(uint8_t *channel, BluetoothConnectionExtension *extension, int timeout);
  // False with errno EBUSY while the device is busy (the caller retries).
  bool (*bthOpenChannel)(BluetoothConnectionExtension *extension, uint8_t channel, int timeout);
  // False with errno EAGAIN when no input came in time.
  bool (*bthPollInput)(BluetoothConnectionExtension *extension, int timeout);
  // The bytes read, 0 with errno EAGAIN when none came; -1 on an error (EIO
  // once the peer has gone).
  ssize_t (*bthGetData)(BluetoothConnectionExtension *extension, void *buffer, size_t size, int initialTimeout,
                        int subsequentTimeout);
  ssize_t (*bthPutData)(BluetoothConnectionExtension *extension, const void *data, size_t size);
  // A null callback stops the monitor.
  bool (*bthMonitorInput)(BluetoothConnection *connection, MonitorCallback callback, void *data);
  // An allocated name, or null.
  char *(*bthObtainDeviceName)(uint64_t address, int timeout);
};

extern const BluetoothPlatformOperations linuxBluetoothOperations;
// Built into the DOS targets only.
extern const BluetoothPlatformOperations dosBluetoothOperations;

const BluetoothPlatformOperations &getBluetoothPlatform();

// Installs another platform's operations for the life of the scope.
class BluetoothPlatformScope {
 public:
  explicit BluetoothPlatformScope(const BluetoothPlatformOperations &operations);
  ~BluetoothPlatformScope();
  BluetoothPlatformScope(const BluetoothPlatformScope &) = delete;
  BluetoothPlatformScope &operator=(const BluetoothPlatformScope &) = delete;

 private:
  const BluetoothPlatformOperations *previous_;
};

// The written form of an address, "00:11:22:33:44:55" (18 bytes with the end).
void formatBluetoothAddress(char *buffer, size_t size, uint64_t address);
