/*
 * Starts the program on the system clock, before any dynamic initialization runs.
 */
#include "core/clock.h"

constinit InstalledRecord<Clock> installedClock(systemClock);
