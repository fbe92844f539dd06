#include "drivers/braille/driver_loader.h"

// The built-in table is empty: every real driver is a module.
const DriverEntry builtInBrailleDrivers[] = {
    {.driver = nullptr, .definition = nullptr},
};

// Its display operations come with the display connection services.
const BrailleDriverRecord noBraille = {
    .definition =
        {
            .name = "NoBraille",
            .code = "no",
            .comment = "no braille support",
            .version = "",
            .developers = "",
            .date = __DATE__,
            .time = __TIME__,
        },
    .parameters = nullptr,
    .statusFields = nullptr,
    .openDisplay = nullptr,
    .closeDisplay = nullptr,
    .nextCommand = nullptr,
    .showCells = nullptr,
    .showStatusCells = nullptr,
    .receivePacket = nullptr,
    .sendPacket = nullptr,
    .resetDisplay = nullptr,
    .nextRawKey = nullptr,
    .commandForKey = nullptr,
};
