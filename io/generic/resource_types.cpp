#include "io/generic/resource.h"
#include "io/usb/usb.h"

// In the order tried.
const ResourceType *const resourceTypes[] = {&nullResourceType, &serialResourceType, &usbResourceType,
                                             &bluetoothResourceType, nullptr};
