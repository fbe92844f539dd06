#include "io/generic/resource.h"

// In the order tried. USB joins the list, before Bluetooth, with its transport.
const ResourceType *const resourceTypes[] = {&nullResourceType, &serialResourceType, &bluetoothResourceType,
                                             nullptr};
