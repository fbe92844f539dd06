#include "core/clock.h"

namespace {

const Clock *installedClock = &systemClock;

}  // namespace

const Clock &getClock() { return *installedClock; }

ClockScope::ClockScope(const Clock &clock) : previous(installedClock) { installedClock = &clock; }

ClockScope::~ClockScope() { installedClock = previous; }
