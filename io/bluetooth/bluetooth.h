#pragma once
// Serial-port connections over Bluetooth RFCOMM: device identifiers, channel
// discovery, a connect that retries while the device is busy, a per-device
// cache of the last connection error and the device's name, and the table
// that maps announced device names to the drivers that can serve them. Every
// step that touches the radio goes through the installed Bluetooth platform.
#include <sys/types.h>
#include <cstddef>
#include <cstdint>

#include "core/loop/io.h"

struct BluetoothConnectionExtension;

struct BluetoothConnectionRequest {
  const char *identifier;
  // Milliseconds.
  int timeout;
  uint8_t channel;
  unsigned discoverChannel : 1;
};

struct BluetoothConnection {
  // 48 bits; the first byte of the written form is the most significant.
  uint64_t address;
  uint8_t channel;
  BluetoothConnectionExtension *extension;
};

void bthInitializeConnectionRequest(BluetoothConnectionRequest *request);
BluetoothConnection *bthOpenConnectionFromRequest(const BluetoothConnectionRequest *request);
BluetoothConnection *bthOpenConnection(const char *address, uint8_t channel, bool discover, int timeout);
void bthCloseConnection(BluetoothConnection *connection);

bool isBluetoothDeviceIdentifier(const char **identifier);
// The written form of an address, "00:11:22:33:44:55" (18 bytes with the end).
void formatBluetoothAddress(char *buffer, size_t size, uint64_t address);
// Six bytes of two hexadecimal digits, separated throughout by the same one
// of ':' and '-'. False with errno EINVAL.
bool bthParseAddress(uint64_t *address, const char *text);

// The cached name of the device (owned by the cache), obtained on first
// need; null when it cannot be had.
const char *bthGetDeviceName(uint64_t address, int timeout);
// An allocated copy of the connected device's name, or null.
char *bthGetConnectionName(BluetoothConnection *connection, int timeout);
// The null-ended list of driver codes that serve the identified device, or null.
const char *const *bthGetDriverCodes(const char *identifier, int timeout);
void bthForgetDevices();

bool bthAwaitInput(BluetoothConnection *connection, int timeout);
ssize_t bthReadData(BluetoothConnection *connection, void *buffer, size_t size, int initialTimeout,
                    int subsequentTimeout);
ssize_t bthWriteData(BluetoothConnection *connection, const void *data, size_t size);
// A null callback stops the monitor. False when input cannot be monitored.
bool bthMonitorInput(BluetoothConnection *connection, MonitorCallback callback, void *data);
