/*
 * Turns a driver code into a driver record and writes a driver's identity to the log. The search
 * goes from the null driver through the linked-in table to a shared module, and stops at the first
 * match. Only a module sets *object, and only once its driver symbol has been found; on the other
 * paths it stays null. The interface version is looked up last and affects the log, not the
 * result.
 */
#include "drivers/braille/driver_loader.h"
#include "core/format.h"
#include "core/owned.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/path.h"
#include "core/shared_object.h"

namespace {

// "%s_<kind>_%s" from the symbol prefix and the code.
std::string symbolName(const char *prefix, const char *kind, const char *code) {
  // Prefix brl, kind driver and code al give brl_driver_al.
  return std::string(prefix) + '_' + kind + '_' + code;
}

}  // namespace

bool isDriverCode(const char *code, const DriverIdentity *definition) {
  return std::strcmp(code, definition->code) == 0;
}

const void *openDriverModule(const char *code, void **object, const char *directory, const DriverEntry *table,
                             const char *typeName, char typeLetter, const char *symbolPrefix, const void *nullDriver,
                             const DriverIdentity *nullDefinition) {
  *object = nullptr;

  // No code means the default: the first row of the table, or the null driver when the table is
  // missing or empty.
  if (!code || !*code) return (table && table->driver) ? table->driver : nullDriver;
  // Tested before the table, so a row with the same code can't replace the null driver.
  if (isDriverCode(code, nullDefinition)) return nullDriver;

  if (table) {
    // The row with a null driver ends the walk before its definition is read.
    for (const DriverEntry *entry = table; entry->driver; entry += 1) {
      if (isDriverCode(code, entry->definition)) return entry->driver;
    }
  }

  // "%s%c%s.%s": libvornixbal.so for the braille driver al.
  const std::string fileName = std::string("libvornix") + typeLetter + code + ".so";
  // With no directory the name stays alone, for the module loader's own search.
  OwnedText path(joinTwoPaths(directory, fileName.c_str()));
  if (!path) return nullptr;

  // The owner closes the module on the early return below; the handle passes to the caller only
  // through release().
  OwnedSharedObject module(openSharedObject(path.get()));
  if (!module) {
    logPrintf(LOG_ERR, "cannot load %s driver: %s", typeName, path.get());
    return nullptr;
  }

  const std::string driverSymbol = symbolName(symbolPrefix, "driver", code);
  void *driver = nullptr;
  // A module without this symbol is useless, so the call fails here, while a missing version
  // symbol further down only brings a warning.
  if (!lookupSharedSymbol(module.get(), driverSymbol.c_str(), &driver)) {
    logPrintf(LOG_ERR, "cannot find %s driver symbol: %s", typeName, driverSymbol.c_str());
    return nullptr;
  }

  *object = module.release();

  // A module of another layout still serves; it is only named in the log.
  const std::string versionSymbol = symbolName(symbolPrefix, "version", code);
  void *version = nullptr;
  // The module's owner is empty after the release, so this lookup goes through *object.
  if (!lookupSharedSymbol(*object, versionSymbol.c_str(), &version)) {
    logPrintf(LOG_WARNING, "cannot find %s %s driver version symbol: %s", code, typeName, versionSymbol.c_str());
  } else if (std::strcmp(static_cast<const char *>(version), BRAILLE_DRIVER_INTERFACE_VERSION) != 0) {
    logPrintf(LOG_WARNING, "%s %s driver version %s does not match expected version %s", code, typeName,
              static_cast<const char *>(version), BRAILLE_DRIVER_INTERFACE_VERSION);
  }

  return driver;
}

const BrailleDriverRecord *openBrailleDriver(const char *code, void **object, const char *directory) {
  // The cast checks nothing: table rows and the module's driver symbol must really be
  // BrailleDriverRecord objects.
  return static_cast<const BrailleDriverRecord *>(openDriverModule(
      code, object, directory, builtInBrailleDrivers, "braille", 'b', "brl", &noBraille, &noBraille.definition));
}

void logDriverIdentity(const char *typeName, const DriverIdentity *identity, int full) {
  char line[0X100];
  size_t length = 0;

  // Each piece is cut to what is left of the line.
  auto append = [&](const char *format, const char *first, const char *second) {
    // Once the line is full, with 255 characters and the terminator, further pieces are skipped.
    if (length >= sizeof(line) - 1) return;
    int added = formatString(line + length, sizeof(line) - length, format, first, second);
    // Limits length to 255 even if formatString reports more than fitted, so that sizeof(line) -
    // length can't wrap around. A result of zero or less leaves length as it was.
    if (added > 0) length = std::min(length + added, sizeof(line) - 1);
  };

  append("%s %s Driver:", identity->name, typeName);
  // append passes two strings each time, so the format takes a second, empty one.
  if (*identity->version) append(" version %s%s", identity->version, "");
  if (full) append(" [compiled on %s at %s]", identity->date, identity->time);
  logPrintf(LOG_NOTICE, "%s", line);

  // Logged apart from the buffer, so long credits are not cut to its size.
  if (full && *identity->developers) logPrintf(LOG_INFO, "   Developed by %s", identity->developers);
}
