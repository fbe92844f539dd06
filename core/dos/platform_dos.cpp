/*
 * Fills the platform operation table with the DOS start-up hook and sleep.
 */
#include "core/dos/sleep.h"
#include "core/dos/startup.h"
#include "core/platform.h"

const PlatformOperations dosPlatformOperations = {
    .name = "dos",
    .initialize = dos::initializePlatform,
    .sleepMicroseconds = dos::sleepMicroseconds,
};
