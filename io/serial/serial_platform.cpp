/*
 * Looks baud rates up in the table of whichever platform is installed at the time of the call;
 * baud 0 ends the table, so it is never found.
 */
#include "io/serial/serial_platform.h"

#include "core/log.h"

constinit InstalledRecord<SerialPlatformOperations> installedSerialPlatform(termiosSerialOperations);

const SerialSpeed *findSerialSpeed(unsigned baud) {
  for (const SerialSpeed *speed = getSerialPlatform().speeds; speed->baud; speed += 1) {
    if (speed->baud == baud) return speed;
  }
  logPrintf(LOG_WARNING, "undefined serial baud: %u", baud);
  return nullptr;
}
