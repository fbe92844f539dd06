// A braille driver for the tests of the loader and of vornix-ktb: two model
// families with key tables and no display of its own. The build makes
// variants of it under other codes, each with one piece left out or wrong,
// for the loader's failures.
#include "core/log.h"
#include "drivers/braille/driver_module.h"
#include "tables/commands/host_services.h"

#ifdef XX_UNRESOLVED
// Nothing defines this: loading the module with every symbol resolved at
// once must fail.
int serviceNobodyProvides();
#endif

namespace {

const KeyNameEntry navigationKeys[] = {
    {.name = "Left", .group = 0, .number = 0},
    {.name = "Right", .group = 0, .number = 1},
    {.name = "Up", .group = 0, .number = 2},
    {.name = "Down", .group = 0, .number = 3},
    {.name = nullptr, .group = 0, .number = 0},
};

const KeyNameEntry statusKeys[] = {
    {.name = "Status1", .group = 0, .number = 10},
    {.name = "Status2", .group = 0, .number = 11},
    {.name = nullptr, .group = 0, .number = 0},
};

const KeyNameEntry routingKeys[] = {
    {.name = "RoutingKey", .group = 1, .number = KEY_NUMBER_ANY},
    {.name = nullptr, .group = 0, .number = 0},
};

const KeyNameEntry *const smallKeys[] = {navigationKeys, routingKeys, nullptr};
const KeyNameEntry *const bigKeys[] = {navigationKeys, statusKeys, routingKeys, nullptr};

const ModelKeyTable smallModel = {.bindingsName = "small", .keyNames = smallKeys};
const ModelKeyTable bigModel = {.bindingsName = "big", .keyNames = bigKeys};

// Never called; it reaches the core and the host the way real drivers do,
// so that loading the module with every symbol resolved shows that the
// tool exports them.
[[maybe_unused]] int openDisplay(BrailleDisplay *display, char **parameters, const char *device) {
  logPrintf(LOG_DEBUG, "test display: %s", device);
#ifdef XX_UNRESOLVED
  serviceNobodyProvides();
#endif
  return showMessage(nullptr, "test display", 0) && currentScreenContext() == KEY_CONTEXT_DEFAULT;
}

}  // namespace

#ifndef XX_NO_DRIVER
BRAILLE_DRIVER_EXPORT const BrailleDriverRecord BRAILLE_DRIVER_SYMBOL(driver) = {
    .definition =
        {
            .name = "Test",
            .code = BRAILLE_DRIVER_CODE,
            .comment = "key tables for the tests",
            .version = "",
            .developers = "",
            .date = __DATE__,
            .time = __TIME__,
        },
    .parameters = nullptr,
    .statusFields = nullptr,
    .openDisplay = openDisplay,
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
#endif

#ifndef XX_NO_VERSION
#ifndef XX_INTERFACE_VERSION
#define XX_INTERFACE_VERSION BRAILLE_DRIVER_INTERFACE_VERSION
#endif
BRAILLE_DRIVER_EXPORT const char BRAILLE_DRIVER_SYMBOL(version)[] = XX_INTERFACE_VERSION;
#endif

#ifndef XX_NO_KEY_TABLES
BRAILLE_DRIVER_EXPORT const ModelKeyTable *const BRAILLE_DRIVER_SYMBOL(ktb)[] = {&smallModel, &bigModel, nullptr};
#endif
