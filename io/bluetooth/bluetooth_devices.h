#pragma once
// What the Bluetooth layer keeps between connections: per device address
// the last connection error and the device's name, in the program queue
// "bluetooth-device-queue", and the identifier parameters both halves parse.
#include <cstdint>

struct BluetoothDeviceEntry {
  uint64_t address;
  // errno of the last failed connection; 0 when none failed.
  int connectError;
  // Allocated; null until obtained.
  char *name;
};

enum BluetoothParameter {
  BLUETOOTH_PARAMETER_ADDRESS,
  BLUETOOTH_PARAMETER_TIMEOUT,
  BLUETOOTH_PARAMETER_CHANNEL,
  BLUETOOTH_PARAMETER_DISCOVER,
};

extern const char *const bluetoothIdentifierParameters[];

// The entry of the address; with create, a zeroed one is added when there
// is none (null only when that fails).
BluetoothDeviceEntry *findBluetoothDevice(uint64_t address, bool create);
