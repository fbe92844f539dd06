#include "io/bluetooth/bluetooth_platform.h"

#include <cstdio>

namespace {

const BluetoothPlatformOperations *installedPlatform = &linuxBluetoothOperations;

}  // namespace

const BluetoothPlatformOperations &getBluetoothPlatform() { return *installedPlatform; }

BluetoothPlatformScope::BluetoothPlatformScope(const BluetoothPlatformOperations &operations)
    : previous_(installedPlatform) {
  installedPlatform = &operations;
}

BluetoothPlatformScope::~BluetoothPlatformScope() { installedPlatform = previous_; }

void formatBluetoothAddress(char *buffer, size_t size, uint64_t address) {
  std::snprintf(buffer, size, "%02X:%02X:%02X:%02X:%02X:%02X", unsigned(address >> 40 & 0xFF),
                unsigned(address >> 32 & 0xFF), unsigned(address >> 24 & 0xFF), unsigned(address >> 16 & 0xFF),
                unsigned(address >> 8 & 0xFF), unsigned(address & 0xFF));
}
