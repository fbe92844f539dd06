// A small braille driver for the tests of the loader, of vornix-ktb and of
// the driver services, run by braille-bench against a scripted peer. Its
// protocol:
//   3F          identify (sent at open, retried twice, 100 ms apart)
//   3D n        the answer: n cells, 1 to 80 ("small" below 20, else "big")
//   43 n cells  the changed cells, a message the display acknowledges with 06
//   4B g k p    a key event: group, number, press (1) or release (0)
// over serial 9600 8N1, USB 1209:0001 (endpoints 1 in, 2 out) or Bluetooth
// channel 1. The build makes variants of it under other codes, each with one
// piece left out or wrong, for the loader's failures.
#include <cerrno>
#include <cstring>
#include <new>

#include "core/log.h"
#include "drivers/braille/braille_display.h"
#include "drivers/braille/display_connection.h"
#include "drivers/braille/driver_base.h"
#include "drivers/braille/driver_module.h"
#include "drivers/braille/key_delivery.h"
#include "io/generic/resource.h"
#include "tables/commands/command_codes.h"

#ifdef XX_UNRESOLVED
// Nothing defines this: loading the module with every symbol resolved at
// once must fail.
int serviceNobodyProvides();
#endif

namespace {

// Each name list ends with an entry whose name is null, and the arrays of lists below end with a
// null pointer.
const KeyNameEntry navigationKeys[] = {
    {.name = "Left", .group = 0, .number = 0},  {.name = "Right", .group = 0, .number = 1},
    {.name = "Up", .group = 0, .number = 2},    {.name = "Down", .group = 0, .number = 3},
    {.name = nullptr, .group = 0, .number = 0},
};

const KeyNameEntry statusKeys[] = {
    {.name = "Status1", .group = 0, .number = 10},
    {.name = "Status2", .group = 0, .number = 11},
    {.name = nullptr, .group = 0, .number = 0},
};

// KEY_NUMBER_ANY lets a single entry stand for all keys of group 1, whatever the number of cells.
const KeyNameEntry routingKeys[] = {
    {.name = "RoutingKey", .group = 1, .number = KEY_NUMBER_ANY},
    {.name = nullptr, .group = 0, .number = 0},
};

const KeyNameEntry *const smallKeys[] = {navigationKeys, routingKeys, nullptr};
const KeyNameEntry *const bigKeys[] = {navigationKeys, statusKeys, routingKeys, nullptr};

const ModelKeyTable smallModel = {.bindingsName = "small", .keyNames = smallKeys};
const ModelKeyTable bigModel = {.bindingsName = "big", .keyNames = bigKeys};

constexpr unsigned char PACKET_IDENTIFY = 0x3F;
constexpr unsigned char PACKET_IDENTITY = 0x3D;
constexpr unsigned char PACKET_CELLS = 0x43;
constexpr unsigned char PACKET_ACKNOWLEDGE = 0x06;
constexpr unsigned char PACKET_KEY = 0x4B;

constexpr unsigned MAXIMUM_CELLS = 80;
constexpr unsigned SMALL_MODEL_LIMIT = 20;
constexpr int MESSAGE_CELLS = 1;

// The cells last stored for sending, which showCells compares new ones with. A set forceWrite
// makes the next comparison count as a change even if the cells are equal.
struct DriverData {
  unsigned char cells[MAXIMUM_CELLS];
  unsigned char forceWrite;
};

const SerialParameters serialParameters = {
    .baud = 9600, .dataBits = 8, .stopBits = 1, .parity = SERIAL_PARITY_NONE, .flowControl = SERIAL_FLOW_NONE};

// The empty entry at the end closes the list.
const UsbChannelSpec usbChannels[] = {
    {.vendor = 0x1209,
     .product = 0x0001,
     .version = 0,
     .configuration = 1,
     .interface = 0,
     .alternative = 0,
     .inputEndpoint = 1,
     .outputEndpoint = 2,
     .flags = 0,
     .serial = nullptr,
     .data = nullptr},
    {},
};

// Frames a packet while it arrives. The first byte fixes the total length, and the bytes after it
// are accepted unchecked: 4B sets the length to 4, so group, number and press follow without
// another decision.
int verifyPacket(BrailleDisplay *display, const unsigned char *bytes, size_t count, size_t *length, void *data) {
  if (count == 1) {
    switch (bytes[0]) {
      case PACKET_ACKNOWLEDGE:
        *length = 1;
        break;
      case PACKET_IDENTITY:
        *length = 2;
        break;
      case PACKET_KEY:
        *length = 4;
        break;
      default:
        // No length is known for any other first byte, so it cannot begin a packet.
        return PACKET_VERIFIER_INVALID;
    }
  }
  return PACKET_VERIFIER_INCLUDE;
}

// Both the probe in openDisplay and the loop in nextCommand read through this function, so they
// split the input by the same rules.
size_t readPacket(BrailleDisplay *display, void *buffer, size_t size) {
  return readDisplayPacket(display, nullptr, buffer, size, verifyPacket, nullptr);
}

int writeIdentify(BrailleDisplay *display) {
  const unsigned char request = PACKET_IDENTIFY;
  return writeDisplayPacket(display, nullptr, &request, sizeof(request));
}

// The cell count a display claims, checked against the cells kept for it.
bool setCellCount(BrailleDisplay *display, unsigned count) {
  // This bound protects the fixed arrays: showCells copies as many bytes as textWidth says into
  // buffers made for MAXIMUM_CELLS. A rejected count leaves the display's fields as they were.
  if (count < 1 || count > MAXIMUM_CELLS) {
    logPrintf(LOG_WARNING, "unsupported cell count: %u", count);
    return false;
  }
  // 19 cells still select the small model, 20 the big one.
  const ModelKeyTable *model = count < SMALL_MODEL_LIMIT ? &smallModel : &bigModel;
  display->textWidth = count;
  display->bindingsName = model->bindingsName;
  display->keyNameTables = model->keyNames;
  return true;
}

int handleIdentity(BrailleDisplay *display, const unsigned char *packet, size_t length) {
  // A packet of another type is told apart from an identity whose cell count cannot be used.
  if (packet[0] != PACKET_IDENTITY) return RESPONSE_UNEXPECTED;
  return setCellCount(display, packet[1]) ? RESPONSE_DONE : RESPONSE_FAIL;
}

// The variant without a record leaves it unused.
[[maybe_unused]] int openDisplay(BrailleDisplay *display, char **parameters, const char *device) {
#ifdef XX_UNRESOLVED
  serviceNobodyProvides();
#endif
  // The braces zero the cells and the flag, and the nothrow form turns a lack of memory into a
  // null pointer that is reported as a failed open.
  auto *data = new (std::nothrow) DriverData{};
  if (!data) {
    logOutOfMemory();
    return 0;
  }
  display->privateData = data;

  // One descriptor carries the settings for all three kinds of connection; the device string given
  // by the caller goes along with it.
  ResourceDescriptor descriptor;
  initializeResourceDescriptor(&descriptor);
  descriptor.serial.parameters = &serialParameters;
  descriptor.usb.channelDefinitions = usbChannels;
  descriptor.bluetooth.channelNumber = 1;

  if (openDisplayConnection(display, device, &descriptor, nullptr)) {
    // Two bytes hold exactly one identity packet, the type and the cell count.
    unsigned char response[2];
    if (probeDisplay(display, 2, nullptr, 100, writeIdentify, readPacket, response, sizeof(response), handleIdentity)) {
      // The stored cells are all zero, but what the display shows is unknown. Without the flag, a
      // blank first screen would compare equal and never be sent.
      data->forceWrite = 1;
      return 1;
    }
    // The connection did open but the probe failed, so it is closed before the common cleanup
    // below.
    closeDisplayConnection(display, nullptr);
  }

  // Both failures end here, so a failed open leaves neither the data nor a pointer to it.
  delete data;
  display->privateData = nullptr;
  return 0;
}

// The connection is closed before the data is freed, and the pointer is cleared so that it does
// not dangle.
[[maybe_unused]] void closeDisplay(BrailleDisplay *display) {
  closeDisplayConnection(display, nullptr);
  delete static_cast<DriverData *>(display->privateData);
  display->privateData = nullptr;
}

// Handles all packets that are waiting. Keys leave through deliverKeyEvent, so the return value
// only says whether the connection still works.
[[maybe_unused]] int nextCommand(BrailleDisplay *display, int context) {
  auto *data = static_cast<DriverData *>(display->privateData);
  unsigned char packet[4];

  // A length of zero ends the loop, and errno then tells why; nothing may change errno between
  // that read and the return.
  while (size_t length = readPacket(display, packet, sizeof(packet))) {
    switch (packet[0]) {
      case PACKET_ACKNOWLEDGE:
        // This answers the message showCells sent.
        noteMessageAcknowledged(display);
        break;
      case PACKET_KEY:
        deliverKeyEvent(display, packet[1], packet[2], packet[3] != 0);
        break;
      case PACKET_IDENTITY:
        // A reconfigured display: the caller sizes its buffers anew.
        if (packet[1] != display->textWidth && setCellCount(display, packet[1])) {
          // Reached only when the count differs and is acceptable; setCellCount has already put
          // the new width and key tables in place.
          display->resizeRequired = 1;
          // The cells kept so far belong to the old width, so the next write must not be skipped
          // as unchanged.
          data->forceWrite = 1;
        }
        break;
      default:
        logUnexpectedPacket(packet, length);
        break;
    }
  }

  // EAGAIN means there is no more input for now. Any other error asks for the driver to be
  // restarted.
  return errno == EAGAIN ? NO_COMMAND : CMD_RESTARTBRL;
}

[[maybe_unused]] int showCells(BrailleDisplay *display, const Character *text) {
  auto *data = static_cast<DriverData *>(display->privateData);
  const unsigned count = display->textWidth;
  // Unchanged cells count as success without sending anything. The null range pointers fit a
  // protocol that sends the whole line each time.
  if (!storeCellsIfChanged(data->cells, display->cellBuffer, count, nullptr, nullptr, &data->forceWrite)) return 1;

  unsigned char packet[2 + MAXIMUM_CELLS];
  packet[0] = PACKET_CELLS;
  packet[1] = static_cast<unsigned char>(count);
  std::memcpy(packet + 2, data->cells, count);
  // Only the used part of the buffer goes out: 40 cells make 42 bytes, starting with 43 28.
  return sendDisplayMessage(display, nullptr, MESSAGE_CELLS, packet, 2 + count);
}

}  // namespace

#ifndef XX_NO_DRIVER
// The record through which the loader reaches the driver. Its members are null where this driver
// offers no such function.
BRAILLE_DRIVER_EXPORT const BrailleDriverRecord BRAILLE_DRIVER_SYMBOL(driver) = {
    .definition =
        {
            .name = "Test",
            .code = BRAILLE_DRIVER_CODE,
            .comment = "key tables for the tests",
            .version = "",
            .developers = "",
            .date = __DATE__,
            .time = __TIME__,
        },
    .parameters = nullptr,
    .statusFields = nullptr,
    .openDisplay = openDisplay,
    .closeDisplay = closeDisplay,
    .nextCommand = nextCommand,
    .showCells = showCells,
    .showStatusCells = nullptr,
    .receivePacket = nullptr,
    .sendPacket = nullptr,
    .resetDisplay = nullptr,
    .nextRawKey = nullptr,
    .commandForKey = nullptr,
};
#endif

#ifndef XX_NO_VERSION
#ifndef XX_INTERFACE_VERSION
// A variant can define its own value beforehand to present a different interface version.
#define XX_INTERFACE_VERSION BRAILLE_DRIVER_INTERFACE_VERSION
#endif
BRAILLE_DRIVER_EXPORT const char BRAILLE_DRIVER_SYMBOL(version)[] = XX_INTERFACE_VERSION;
#endif

#ifndef XX_NO_KEY_TABLES
// Lists the key tables of both models, so they can be had without opening a display; a null
// pointer ends the list.
BRAILLE_DRIVER_EXPORT const ModelKeyTable *const BRAILLE_DRIVER_SYMBOL(ktb)[] = {&smallModel, &bigModel, nullptr};
#endif
