// The null driver: a display connected to the null resource, with no cells,
// no keys and no input.
#include "drivers/braille/braille_display.h"
#include "drivers/braille/display_connection.h"
#include "drivers/braille/driver_loader.h"
#include "io/generic/resource.h"
#include "tables/commands/command_codes.h"

// The built-in table is empty: every real driver is a module.
const DriverEntry builtInBrailleDrivers[] = {
    {.driver = nullptr, .definition = nullptr},
};

namespace {

// The parameters and device are not consulted: the fixed "null:" identifier is opened whatever the
// caller names. 0 reports a failed connection, and bindingsName is cleared only once the
// connection stands.
int openNullDisplay(BrailleDisplay *display, char **parameters, const char *device) {
  ResourceDescriptor descriptor;
  initializeResourceDescriptor(&descriptor);
  if (!openDisplayConnection(display, "null:", &descriptor, nullptr)) return 0;
  display->bindingsName = nullptr;
  return 1;
}

void closeNullDisplay(BrailleDisplay *display) { closeDisplayConnection(display, nullptr); }

// The answer is the same in every context, so polling this display yields no work.
int nextNullCommand(BrailleDisplay *display, int context) { return NO_COMMAND; }

// Nothing is drawn, yet the result is 1, as for a successful open; text is not read, so it may be
// null.
int showNullCells(BrailleDisplay *display, const Character *text) { return 1; }

}  // namespace

// A null member is an operation this driver does not supply, so test such a pointer before calling
// through it.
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
    .openDisplay = openNullDisplay,
    .closeDisplay = closeNullDisplay,
    .nextCommand = nextNullCommand,
    .showCells = showNullCells,
    .showStatusCells = nullptr,
    .receivePacket = nullptr,
    .sendPacket = nullptr,
    .resetDisplay = nullptr,
    .nextRawKey = nullptr,
    .commandForKey = nullptr,
};
