#include "io/serial/serial_platform.h"

#include "core/log.h"

namespace {

const SerialPlatformOperations *installedPlatform = &termiosSerialOperations;

}  // namespace

const SerialPlatformOperations &getSerialPlatform() { return *installedPlatform; }

SerialPlatformScope::SerialPlatformScope(const SerialPlatformOperations &operations) : previous_(installedPlatform) {
  installedPlatform = &operations;
}

SerialPlatformScope::~SerialPlatformScope() { installedPlatform = previous_; }

const SerialSpeed *findSerialSpeed(unsigned baud) {
  for (const SerialSpeed *speed = getSerialPlatform().speeds; speed->baud; speed += 1) {
    if (speed->baud == baud) return speed;
  }
  logPrintf(LOG_WARNING, "undefined serial baud: %u", baud);
  return nullptr;
}
