#pragma once
// Finding a driver by its two-letter code: among the drivers linked into the
// program, else as the module lib<vornix><type letter><code>.so in the
// drivers directory, whose record and interface version are resolved.
#include "drivers/braille/driver_record.h"

// One row of a built-in driver table; a row whose driver is null ends it.
struct DriverEntry {
  const void *driver;
  const DriverIdentity *definition;
};

// The driver record, or null (logged). *object receives the handle of the
// module the driver came from, or null when it did not come from one; the
// caller closes it (closeSharedObject) once nothing points into it any more.
const void *openDriverModule(const char *code, void **object, const char *directory, const DriverEntry *table,
                             const char *typeName, char typeLetter, const char *symbolPrefix, const void *nullDriver,
                             const DriverIdentity *nullDefinition);

const BrailleDriverRecord *openBrailleDriver(const char *code, void **object, const char *directory);

bool isDriverCode(const char *code, const DriverIdentity *definition);

// "<name> <type> Driver:", its version, and with full the build time and
// the developers.
void logDriverIdentity(const char *typeName, const DriverIdentity *identity, int full);

// The drivers linked into the program: none in the shipped tools.
extern const DriverEntry builtInBrailleDrivers[];

// The codes of every braille driver of the system, separated by blanks.
extern const char brailleDriverCodes[];

// Whether the program has this driver: among the built-in drivers when it
// has any, else among the codes of the system.
bool haveBrailleDriver(const char *code);

// The code of the only built-in driver, or null when there is not exactly one.
const char *soleBrailleDriverCode();

void logBrailleDriverIdentity(const DriverIdentity *definition, int full);
void logBuiltInBrailleDrivers(int full);

// The null driver, code "no".
extern const BrailleDriverRecord noBraille;
