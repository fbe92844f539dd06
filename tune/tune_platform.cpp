/*
 * Holds the installed platform record, which starts as the Linux one before any code runs, and
 * converts tone frequencies to whole hertz and timer divisors.
 */
#include "tune/tune_platform.h"

constinit InstalledRecord<TunePlatformOperations> installedTunePlatform(posixTunePlatform);

uint16_t speakerDivisor(uint32_t clock, unsigned long frequency) {
  if (frequency == 0) return 0xFFFF;
  const unsigned long divisor = clock / frequency;
  if (divisor < 1) return 1;
  if (divisor > 0xFFFF) return 0xFFFF;
  return static_cast<uint16_t>(divisor);
}

unsigned long wholeHertz(float frequency) {
  if (!(frequency >= 1.0f)) return 0;
  if (frequency >= 4294967295.0f) return 4294967295UL;
  return static_cast<unsigned long>(frequency);
}
