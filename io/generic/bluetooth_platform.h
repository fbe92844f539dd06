#pragma once
// What the Bluetooth layer needs of the system, as one record of
// operations. The Linux back end (RFCOMM and L2CAP sockets, our own SDP
// client, names from BlueZ) is installed by default; the shipped
// unsupported form, which opens no connection, and the tests' simulated
// platform are installed for a scope.
#include <sys/types.h>
#include <cstddef>
#include <cstdint>

#include "core/installed_record.h"

struct MonitorNotice;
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
  // errno EBUSY while the device is busy; the caller retries.
  bool (*bthOpenChannel)(BluetoothConnectionExtension *extension, uint8_t channel, int timeout);
  // False with errno EAGAIN when no input came in time.
  bool (*bthPollInput)(BluetoothConnectionExtension *extension, int timeout);
  // The bytes read, 0 with errno EAGAIN when none came; -1 on an error (EIO
  // once the peer has gone).
  ssize_t (*bthGetData)(BluetoothConnectionExtension *extension, void *buffer, size_t size, int initialTimeout,
                        int subsequentTimeout);
  ssize_t (*bthPutData)(BluetoothConnectionExtension *extension, const void *data, size_t size);
  // A null callback stops the monitor.
  bool (*bthMonitorInput)(BluetoothConnection *connection, int (*callback)(const MonitorNotice *notice), void *data);
  // An allocated name, or null.
  char *(*bthObtainDeviceName)(uint64_t address, int timeout);
};

extern const BluetoothPlatformOperations linuxBluetoothOperations;
extern const BluetoothPlatformOperations unsupportedBluetoothOperations;

extern InstalledRecord<BluetoothPlatformOperations> installedBluetoothPlatform;
inline const BluetoothPlatformOperations &getBluetoothPlatform() { return installedBluetoothPlatform.get(); }

// Installs another record for the life of the scope.
using BluetoothPlatformScope = InstalledRecordScope<BluetoothPlatformOperations, installedBluetoothPlatform>;
