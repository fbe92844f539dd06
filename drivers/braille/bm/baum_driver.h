#pragma once
// What the parts of the Baum driver share: the protocol record, the state
// the driver keeps for the one display it serves, and the helpers every
// protocol uses for cell counts, key bits and log lines.
#include <cstddef>
#include <cstdint>

#include "drivers/braille/bm/baum_keys.h"
#include "drivers/braille/braille_display.h"
#include "io/serial/serial_parameters.h"

namespace baum {

constexpr unsigned MAXIMUM_CELL_COUNT = 84;
constexpr size_t PACKET_SIZE = 257;
constexpr size_t IDENTITY_SIZE = 18;
constexpr int PROBE_INPUT_TIMEOUT = 200;
constexpr unsigned KEY_BYTES = (MAXIMUM_CELL_COUNT + 7) / 8;

struct Protocol {
  const char *name;
  const unsigned char *dotMapping;
  unsigned baud;  // 0: no serial line to set
  SerialParity parity;
  size_t (*readPacket)(BrailleDisplay *display, unsigned char *packet, size_t size);
  bool (*writePacket)(BrailleDisplay *display, const unsigned char *packet, size_t length);
  bool (*probeDevice)(BrailleDisplay *display);
  // Reads every waiting packet; errno tells why it stopped.
  void (*processPackets)(BrailleDisplay *display);
  bool (*writeAllCells)(BrailleDisplay *display);
  bool (*writeCellRange)(BrailleDisplay *display, unsigned start, unsigned count);
};

// Cells go out in the standard dot order.
extern const unsigned char standardDots[8];

// Bytes as they are, for the protocols without framing.
bool writeRawBaumPacket(BrailleDisplay *display, const unsigned char *packet, size_t length);

extern const Protocol escapeProtocol;
extern const Protocol hid1Protocol;
extern const Protocol hid2Protocol;
extern const Protocol handyTechProtocol;
extern const Protocol powerBrailleProtocol;

struct ModuleType {
  uint16_t identifier;
  uint8_t configuration;
  uint8_t cells;
  bool display;
};

struct RegisteredModule {
  const ModuleType *type;  // null: the slot is empty
  uint16_t serial;
  uint16_t values[2];
};

struct HandyTechModel {
  uint8_t identity;
  uint8_t textCells;
  uint8_t statusCells;
  const char *name;
};

// The private record.
struct DriverData {
  const Protocol *protocol;
  unsigned routingKeyBytes;
};

// One display is served at a time; what the protocols learn about it.
struct DeviceState {
  unsigned cellCount;
  DeviceType deviceType;
  unsigned char externalCells[MAXIMUM_CELL_COUNT];  // as last given: text, then status
  unsigned char internalCells[MAXIMUM_CELL_COUNT];  // translated for the device
  bool cellsUpdated;

  unsigned char navigationKeys[(NAVIGATION_KEY_COUNT + 7) / 8];
  unsigned char routingKeys[KEY_BYTES];
  unsigned char horizontalSensors[KEY_BYTES];
  unsigned char leftSensors[4];
  unsigned char rightSensors[4];
  unsigned char switchSettings;

  RegisteredModule displayModule;
  RegisteredModule statusModule;

  unsigned char identity[IDENTITY_SIZE];
  const HandyTechModel *handyTechModel;
};

extern DeviceState device;

inline DriverData *driverData(BrailleDisplay *display) { return static_cast<DriverData *>(display->privateData); }

// Geometry and routing-key bytes from the cell count.
void setGeometry(BrailleDisplay *display);
// A new cell count reported by the display: its added cells and their key
// bits are cleared and the caller is asked to resize. False when the count
// is out of range (logged).
bool changeCellCount(BrailleDisplay *display, unsigned count);
bool isValidCellCount(unsigned count);
void logUnexpectedCellCount(unsigned count);

// Key bits of one group: releases go out at once, presses afterwards in
// reverse order; the stored bits follow.
void updateKeyGroup(BrailleDisplay *display, unsigned char group, unsigned keyCount, const unsigned char *newBits,
                    unsigned char *storedBits);
// The navigation keys first .. first+count-1 from the low bits of keys.
void updateNavigationKeys(BrailleDisplay *display, unsigned first, unsigned count, uint32_t keys);
// Routing-key bits over keyCount keys, taken only from the byteCount bytes
// given; the keys without a bit are up.
void updateRoutingKeys(BrailleDisplay *display, const unsigned char *bits, size_t byteCount, unsigned keyCount);
// A key reported by its 1-based number over keyCount keys (0: none).
void setNumberedKey(unsigned char *bits, unsigned number, unsigned keyCount);

// The identity bytes: logged and, when setType, the device type taken from
// them. Gives the cell count they name, or 0.
unsigned handleIdentity(const unsigned char *bytes, size_t count, bool setType);
void logSerialNumber(const unsigned char *bytes, size_t count);

}  // namespace baum
