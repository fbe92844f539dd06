// The Baum driver: its record and interface version.
#include "drivers/braille/braille_display.h"
#include "drivers/braille/driver_module.h"

namespace {

int openDisplay(BrailleDisplay *display, char **parameters, const char *device) { return 0; }
void closeDisplay(BrailleDisplay *display) {}
int nextCommand(BrailleDisplay *display, int context) { return -1; }
int showCells(BrailleDisplay *display, const Character *text) { return 1; }

}  // namespace

BRAILLE_DRIVER_EXPORT const BrailleDriverRecord BRAILLE_DRIVER_SYMBOL(driver) = {
    .definition = {.name = "Baum", .code = BRAILLE_DRIVER_CODE, .comment = "", .version = "",
                   .developers = "", .date = __DATE__, .time = __TIME__},
    .parameters = nullptr,
    .statusFields = nullptr,
    .openDisplay = openDisplay,
    .closeDisplay = closeDisplay,
    .nextCommand = nextCommand,
    .showCells = showCells,
    .showStatusCells = nullptr,
    .receivePacket = nullptr,
    .sendPacket = nullptr,
    .resetDisplay = nullptr,
    .nextRawKey = nullptr,
    .commandForKey = nullptr,
};

BRAILLE_DRIVER_EXPORT const char BRAILLE_DRIVER_SYMBOL(version)[] = BRAILLE_DRIVER_INTERFACE_VERSION;
