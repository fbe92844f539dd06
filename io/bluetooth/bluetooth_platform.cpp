/*
 * Makes the Linux back end the installed Bluetooth platform before any dynamic initializer runs.
 */
#include "io/generic/bluetooth_platform.h"

constinit InstalledRecord<BluetoothPlatformOperations> installedBluetoothPlatform(linuxBluetoothOperations);
