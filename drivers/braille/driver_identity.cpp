/*
 * Puts a driver's name, type, optional version and optional build time together in one fixed
 * buffer and logs it as a single line, with the developers on a second line when asked for.
 */
#include <algorithm>

#include "core/format.h"
#include "core/log.h"
#include "drivers/braille/driver_loader.h"

void logDriverIdentity(const char *typeName, const DriverIdentity *identity, int full) {
  char line[0X100];
  size_t length = 0;

  // Each piece is cut to what is left of the line.
  auto append = [&](const char *format, const char *first, const char *second) {
    if (length >= sizeof(line) - 1) return;
    int added = formatString(line + length, sizeof(line) - length, format, first, second);
    // The cap of 255 keeps the remaining size above zero and makes later pieces return early.
    if (added > 0) length = std::min(length + added, sizeof(line) - 1);
  };

  append("%s %s Driver:", identity->name, typeName);
  if (*identity->version) append(" version %s%s", identity->version, "");
  if (full) append(" [compiled on %s at %s]", identity->date, identity->time);
  logPrintf(LOG_NOTICE, "%s", line);

  if (full && *identity->developers) logPrintf(LOG_INFO, "   Developed by %s", identity->developers);
}
