#pragma once
// Device names from the BlueZ daemon over the system D-Bus (the interface
// BlueZ offers unprivileged programs).
#include <cstdint>

// An allocated name, or null (the cause logged) when there is no bus, no
// daemon, or the daemon does not know the device or its name.
char *obtainBluezDeviceName(uint64_t address, int timeout);
