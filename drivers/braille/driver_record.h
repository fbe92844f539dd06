#pragma once
// The record every braille driver defines: who it is, what parameters and
// status fields it wants, and which display operations it offers. A module
// exports it next to the interface version and, when its keys go through
// key tables, its list of model key tables.
#include <cstddef>

#include "core/character.h"

// Defined with the driver base services; drivers and their caller meet in it.
struct BrailleDisplay;

// The layout version of the record and of the display object. A module
// carries it as brl_version_<code>; the loader compares the two.
#define BRAILLE_DRIVER_INTERFACE_VERSION "5.3"

struct DriverIdentity {
  const char *name;        // one word in mixed case, for log lines
  const char *code;        // two lower-case letters; part of file and symbol names
  const char *comment;     // the models served; may be empty
  const char *version;     // the driver's own version; often empty
  const char *developers;  // credits; may be empty
  const char *date;        // build date, as __DATE__ gives it
  const char *time;        // build time, as __TIME__ gives it
};

// Each slot is null when the driver does not offer the operation.
struct BrailleDriverRecord {
  DriverIdentity definition;

  const char *const *parameters;      // null-ended parameter names, or null
  const unsigned char *statusFields;  // 0-ended status-field codes, or null

  int (*openDisplay)(BrailleDisplay *display, char **parameters, const char *device);
  void (*closeDisplay)(BrailleDisplay *display);
  int (*nextCommand)(BrailleDisplay *display, int context);
  int (*showCells)(BrailleDisplay *display, const Character *text);
  int (*showStatusCells)(BrailleDisplay *display, const unsigned char *cells);
  int (*receivePacket)(BrailleDisplay *display, void *buffer, size_t size);
  int (*sendPacket)(BrailleDisplay *display, const void *packet, size_t length);
  int (*resetDisplay)(BrailleDisplay *display);
  int (*nextRawKey)(BrailleDisplay *display, int context);
  int (*commandForKey)(BrailleDisplay *display, int context, int key);
};
