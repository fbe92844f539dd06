#pragma once
// What the Bluetooth layer needs of the system, as one record of
// operations. The shipped form opens no connection.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

struct MonitorNotice;
struct BluetoothConnection;
struct BluetoothConnectionExtension;

struct BluetoothPlatformOperations {
  const char *name;
  BluetoothConnectionExtension *(*bthNewConnectionExtension)(uint64_t address);
  void (*bthReleaseConnectionExtension)(BluetoothConnectionExtension *extension);
  bool (*bthDiscoverChannel)(uint8_t *channel, BluetoothConnectionExtension *extension, int timeout);
  // errno EBUSY while the device is busy; the caller retries.
  bool (*bthOpenChannel)(BluetoothConnectionExtension *extension, uint8_t channel, int timeout);
  bool (*bthPollInput)(BluetoothConnectionExtension *extension, int timeout);
  ssize_t (*bthGetData)(BluetoothConnectionExtension *extension, void *buffer, size_t size, int initialTimeout,
                        int subsequentTimeout);
  ssize_t (*bthPutData)(BluetoothConnectionExtension *extension, const void *data, size_t size);
  bool (*bthMonitorInput)(BluetoothConnection *connection, int (*callback)(const MonitorNotice *notice),
                          void *data);
  char *(*bthObtainDeviceName)(uint64_t address, int timeout);
};

extern const BluetoothPlatformOperations unsupportedBluetoothOperations;

// The unsupported form until a system back end is installed.
const BluetoothPlatformOperations &getBluetoothPlatform();

class BluetoothPlatformScope {
 public:
  explicit BluetoothPlatformScope(const BluetoothPlatformOperations &operations);
  ~BluetoothPlatformScope();
  BluetoothPlatformScope(const BluetoothPlatformScope &) = delete;
  BluetoothPlatformScope &operator=(const BluetoothPlatformScope &) = delete;

 private:
  const BluetoothPlatformOperations *previous_;
};
