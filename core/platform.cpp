#include "core/platform.h"

namespace {

const PlatformOperations *installedOperations = &posixPlatformOperations;

}  // namespace

const PlatformOperations &getPlatformOperations() { return *installedOperations; }

PlatformOperationsScope::PlatformOperationsScope(const PlatformOperations &operations)
    : previous(installedOperations) {
  installedOperations = &operations;
}

PlatformOperationsScope::~PlatformOperationsScope() { installedOperations = previous; }

void initializePlatform() { installedOperations->initialize(); }

int sleepMicroseconds(int microseconds) { return installedOperations->sleepMicroseconds(microseconds); }
