#include "io/generic/resource.h"
#include "io/usb/usb.h"

// In the order tried. Bluetooth joins the list with its transport.
const ResourceType *const resourceTypes[] = {&nullResourceType, &serialResourceType, &usbResourceType, nullptr};
