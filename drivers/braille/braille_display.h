#pragma once
// The object through which a braille driver and its caller meet: the caller
// passes it to every driver operation, the driver fills in the display's
// geometry, key-table choice and connection when it opens the display, and
// the driver base services read and update it.
#include "drivers/braille/driver_record.h"
#include "tables/key/key_table.h"

struct Queue;
struct RequestHandle;
struct ResourceEndpoint;

// The caller's hooks for raw key events. A key event that the key-event hook
// consumes (returns true for) goes no further.
struct BrailleRawKeyHandler {
  bool (*handleKeyEvent)(BrailleDisplay *display, unsigned char group, unsigned char number, bool press);
  void *data;
};

struct BrailleDisplay {
  void *privateData;

  int (*setFirmness)(BrailleDisplay *display, int setting);
  int (*setSensitivity)(BrailleDisplay *display, int setting);
  int (*setAutorepeat)(BrailleDisplay *display, int on, int delay, int interval);

  unsigned int textWidth;
  unsigned int textHeight;
  unsigned int statusWidth;
  unsigned int statusHeight;

  const char *bindingsName;
  KeyNameList keyNameTables;
  KeyTable *activeKeyTable;

  ResourceEndpoint *endpoint;
  unsigned int writeDelay;

  unsigned char *cellBuffer;
  unsigned char resizeRequired;
  int cursor;

  unsigned char failed;
  unsigned char offline;

  void (*rotateKey)(BrailleDisplay *display, unsigned char *group, unsigned char *number);
  const BrailleRawKeyHandler *rawKeyHandler;

  Queue *messageQueue;
  RequestHandle *acknowledgementAlarm;
  int acknowledgementTimeout;
  int missingAcknowledgements;
  int missingAcknowledgementLimit;
};

// What the caller sets before openDisplay: everything zero or null but
// textHeight 1, cursor -1 and the acknowledgement settings.
void initializeBrailleDisplay(BrailleDisplay *display, int acknowledgementTimeout, int missingAcknowledgementLimit);
