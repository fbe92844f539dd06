#pragma once
// Where the Linux back end looks for USB devices: the sysfs device tree and
// the usbfs device files. Null puts back the system's paths; tests point
// both at a tree of their own.
void setLinuxUsbRoots(const char *sysfsDevices, const char *usbfsDirectory);
