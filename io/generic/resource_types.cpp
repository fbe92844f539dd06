#include "io/generic/resource.h"

// In the order tried. USB and Bluetooth join the list with their transports.
const ResourceType *const resourceTypes[] = {&nullResourceType, &serialResourceType, nullptr};
