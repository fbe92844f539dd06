#pragma once
// What a driver module's source needs to export its symbols. The build
// (vornix_braille_driver) defines VORNIX_DRIVER_CODE as the driver's code, so
// BRAILLE_DRIVER_SYMBOL(driver) becomes brl_driver_<code>, and so on.
#include "drivers/braille/driver_record.h"
#include "tables/key/key_table.h"

#define VORNIX_DRIVER_PASTE_(first, second) first##second
#define VORNIX_DRIVER_PASTE(first, second) VORNIX_DRIVER_PASTE_(first, second)
#define VORNIX_DRIVER_TEXT_(code) #code
#define VORNIX_DRIVER_TEXT(code) VORNIX_DRIVER_TEXT_(code)

// The driver's code as a string, for its identity.
#define BRAILLE_DRIVER_CODE VORNIX_DRIVER_TEXT(VORNIX_DRIVER_CODE)

// brl_driver_<code>, brl_version_<code>, brl_ktb_<code>.
#define BRAILLE_DRIVER_SYMBOL(kind) VORNIX_DRIVER_PASTE(brl_##kind##_, VORNIX_DRIVER_CODE)

// Modules are built with hidden visibility; only these names leave them.
#define BRAILLE_DRIVER_EXPORT extern "C" __attribute__((visibility("default")))
