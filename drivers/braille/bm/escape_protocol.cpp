// Baum's own protocol: escape-framed packets over serial, USB and
// Bluetooth, the probe that learns the display, its key and switch packets
// and the modules of modular displays.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "core/strings.h"
#include "drivers/braille/bm/baum_driver.h"
#include "drivers/braille/display_connection.h"
#include "drivers/braille/driver_base.h"
#include "drivers/braille/key_delivery.h"

namespace baum {

// Entry n is bit n, so dot 1 stays 0x01 and dot 8 stays 0x80 and no bits move on the way to the
// display. The escape protocol and both HID protocols point to this one table.
const unsigned char standardDots[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

namespace {

// Opens a packet and, inside one, goes before a data byte of the same value, so a literal 0x1B
// travels as two.
constexpr unsigned char ESC = 0x1B;

// The first byte after the leading ESC. Some types serve both ways, as a request when written and
// as the answer when read. A type that is to be received needs a length in verifyEscapePacket, or
// it is rejected before processEscapePackets can see it.
enum PacketType : unsigned char {
  PKT_CELL_COUNT = 0x01,
  PKT_VERSION_NUMBER = 0x05,
  PKT_COMMUNICATION_CHANNEL = 0x16,
  PKT_POWERDOWN = 0x17,
  // Outgoing only: writeRegister sends it, and the verifier has no length for it.
  PKT_REGISTER = 0x12,
  PKT_HORIZONTAL_SENSORS = 0x20,
  PKT_VERTICAL_SENSORS = 0x21,
  PKT_ROUTING_KEYS = 0x22,
  PKT_SWITCHES = 0x23,
  PKT_DISPLAY_KEYS = 0x24,
  PKT_HORIZONTAL_SENSOR = 0x25,
  PKT_VERTICAL_SENSOR = 0x26,
  PKT_ROUTING_KEY = 0x27,
  PKT_FRONT6 = 0x28,
  PKT_BACK6 = 0x29,
  PKT_COMMAND_KEYS = 0x2B,
  PKT_FRONT10 = 0x2C,
  PKT_BACK10 = 0x2D,
  PKT_ENTRY_KEYS = 0x33,
  PKT_JOYSTICK = 0x34,
  PKT_ERROR_CODE = 0x40,
  PKT_MODULE_REGISTRATION = 0x50,
  PKT_DATA_REGISTERS = 0x51,
  PKT_SERVICE_REGISTERS = 0x52,
  PKT_DEVICE_IDENTITY = 0x84,
  PKT_SERIAL_NUMBER = 0x8A,
  PKT_BLUETOOTH_NAME = 0x8C,
};

constexpr unsigned char ERROR_UNSUPPORTED_REQUEST = 0x14;
constexpr unsigned char REFRESHABRAILLE_IDENTITY[] = "Refreshabraille ";

// The configuration picks the data layout in handleModuleData. Display rows go to the
// displayModule slot, configuration 2 goes to statusModule, and the rest are acknowledged by
// registerModule but not kept. A new display row therefore also needs its configuration handled in
// handleModuleData.
const ModuleType moduleTypes[] = {
    {.identifier = 0x4180, .configuration = 0, .cells = 80, .display = true},
    {.identifier = 0x4181, .configuration = 1, .cells = 64, .display = true},
    {.identifier = 0x4190, .configuration = 2, .cells = 4, .display = false},
    {.identifier = 0x4191, .configuration = 3, .cells = 12, .display = false},
    {.identifier = 0x4192, .configuration = 4, .cells = 0, .display = false},
    {.identifier = 0x4193, .configuration = 5, .cells = 0, .display = false},
};
constexpr uint8_t STATUS_MODULE_CONFIGURATION = 2;

// Lives for one readEscapePacket call: started is set once the leading ESC is in, escaped while an
// ESC just dropped makes the next byte plain data.
struct EscapeReader {
  bool started;
  bool escaped;
};

// Low byte first, whatever the host's byte order: 80 41 gives 0x4180.
uint16_t little16(const unsigned char *bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

bool isInka() { return device.deviceType == DEVICE_INKA; }

// The leading ESC stays in the buffer while the packet is read (so that
// the reader waits for the rest of it) and is taken off afterwards; the
// lengths below count from the type byte.
int verifyEscapePacket(BrailleDisplay *display, const unsigned char *buffer, size_t bufferCount, size_t *bufferLength,
                       void *data) {
  auto *reader = static_cast<EscapeReader *>(data);
  const unsigned char byte = buffer[bufferCount - 1];

  // Anything before an ESC is refused, so a read that begins in the middle of noise picks up at
  // the next ESC. The length of 2 asks for the type byte, from which the real length follows.
  if (!reader->started) {
    if (bufferCount != 1 || byte != ESC) return PACKET_VERIFIER_INVALID;
    reader->started = true;
    *bufferLength = 2;
    return PACKET_VERIFIER_INCLUDE;
  }
  const unsigned char *bytes = buffer + 1;
  const size_t count = bufferCount - 1;
  size_t packetLength = *bufferLength - 1;
  size_t *length = &packetLength;
  // The destructor runs on each return from here on and writes the length back with 1 added for
  // the leading ESC. A cell count packet, 2 bytes from its type, thus becomes 3 in the buffer.
  struct Store {
    size_t *to;
    size_t *from;
    ~Store() { *to = *from + 1; }
  } store{bufferLength, length};
  // The first ESC of a pair is dropped and the byte after it is taken as data. Without the flag
  // the second one would be dropped too. The pair adds one byte to the buffer and counts once
  // towards the length.
  if (!reader->escaped && byte == ESC) {
    reader->escaped = true;
    return PACKET_VERIFIER_EXCLUDE;
  }
  reader->escaped = false;

  auto invalid = [reader] {
    *reader = EscapeReader{};
    return PACKET_VERIFIER_INVALID;
  };

  // The type byte settles the length, except for module packets and one identity, which are
  // corrected below when more bytes are in.
  if (count == 1) {
    switch (byte) {
      case PKT_CELL_COUNT:
      case PKT_VERSION_NUMBER:
      case PKT_COMMUNICATION_CHANNEL:
      case PKT_POWERDOWN:
      case PKT_DISPLAY_KEYS:
      case PKT_HORIZONTAL_SENSOR:
      case PKT_ROUTING_KEY:
      case PKT_FRONT6:
      case PKT_BACK6:
      case PKT_COMMAND_KEYS:
      case PKT_JOYSTICK:
      case PKT_ERROR_CODE:
      case PKT_MODULE_REGISTRATION:
      case PKT_DATA_REGISTERS:
      case PKT_SERVICE_REGISTERS:
        *length = 2;
        break;
      // Given a length so that the packet can be read whole; both packet loops then log it as
      // unexpected.
      case 0x11:
      case PKT_FRONT10:
      case PKT_BACK10:
      case PKT_ENTRY_KEYS:
        *length = 3;
        break;
      // One bit for each text cell, rounded up to whole bytes, plus the type: 40 cells give 6.
      case PKT_HORIZONTAL_SENSORS:
        *length = (display->textWidth + 7) / 8 + 1;
        break;
      case PKT_VERTICAL_SENSORS:
      case PKT_SERIAL_NUMBER:
        *length = 9;
        break;
      // This type arriving while the cell count is still 0 marks an Inka, which reports its
      // switches under it. The device type must be set before the length is chosen, because an
      // Inka's packet has one data byte and the others carry the whole routing bitmap.
      case PKT_ROUTING_KEYS:
        if (!device.cellCount) {
          logPrintf(LOG_INFO, "%s: %s", "Baum Device Identity", "Inka");
          device.deviceType = DEVICE_INKA;
          device.cellCount = 56;
        }
        *length = isInka() ? 2 : driverData(display)->routingKeyBytes + 1;
        break;
      // By the same rule, switches that arrive before a cell count mean a DM80P with 84 cells.
      case PKT_SWITCHES:
        if (!device.cellCount) {
          logPrintf(LOG_INFO, "%s: %s", "Baum Device Identity", "DM80P");
          device.deviceType = DEVICE_DM80P;
          device.cellCount = 84;
        }
        *length = 2;
        break;
      // An Inka packs side and number into one byte; the others send a left and a right number.
      case PKT_VERTICAL_SENSOR:
        *length = isInka() ? 2 : 3;
        break;
      case PKT_DEVICE_IDENTITY:
        *length = 17;
        break;
      case PKT_BLUETOOTH_NAME:
        *length = 15;
        break;
      default:
        return invalid();
    }
  } else if (count == 2 && bytes[0] >= PKT_MODULE_REGISTRATION && bytes[0] <= PKT_SERVICE_REGISTERS) {
    // The second byte counts those after it, and fewer than 4 could not hold the identifier and
    // serial number. A value of 9 gives a length of 11, the least that registerModule accepts.
    if (byte < 4) return invalid();
    *length = 2 + byte;
  } else if (count == 17 && bytes[0] == PKT_DEVICE_IDENTITY) {
    // This identity has 18 characters instead of 16. The length must grow before the completion
    // test below, which would otherwise end the packet at 17 bytes and leave two behind in the
    // input.
    if (std::memcmp(bytes + 1, REFRESHABRAILLE_IDENTITY, 16) == 0) *length = 19;
  }

  if (count >= *length) *reader = EscapeReader{};
  return PACKET_VERIFIER_INCLUDE;
}

// Returns the packet without its leading ESC, so packet[0] is the type. A result of 0 means no
// packet, and the probe then reads errno to tell waiting from failure. A packet longer than size
// is cut to fit.
size_t readEscapePacket(BrailleDisplay *display, unsigned char *packet, size_t size) {
  unsigned char buffer[1 + PACKET_SIZE];
  EscapeReader reader{};
  const size_t length = readDisplayPacket(display, nullptr, buffer, sizeof(buffer), verifyEscapePacket, &reader);
  if (length < 2) return 0;
  const size_t count = std::min(length - 1, size);
  std::memcpy(packet, buffer + 1, count);
  return count;
}

bool writeEscapePacket(BrailleDisplay *display, const unsigned char *packet, size_t length) {
  // Room for the worst case, a packet made up of ESC bytes alone, each doubled, behind the leading
  // one.
  unsigned char buffer[1 + 2 * PACKET_SIZE];
  if (length > PACKET_SIZE) {
    errno = EINVAL;
    return false;
  }
  size_t count = 0;
  buffer[count++] = ESC;
  for (size_t index = 0; index < length; index += 1) {
    // The bytes 01 1B go out as 1B 01 1B 1B.
    if (packet[index] == ESC) buffer[count++] = ESC;
    buffer[count++] = packet[index];
  }
  return writeDisplayPacket(display, nullptr, buffer, count);
}

bool writeEscapeBytes(BrailleDisplay *display, std::initializer_list<unsigned char> bytes) {
  return writeEscapePacket(display, bytes.begin(), bytes.size());
}

// Switches and registers.

bool writeRegister(BrailleDisplay *display, unsigned char number, unsigned char value) {
  return writeEscapeBytes(display, {PKT_REGISTER, number, value});
}

// Bits 0x40 and 0x80 are mirrored in display registers 1 and 3, so they are written when they
// change or when forced. Bits 0x01 and 0x02 have no register here and are read by the sensor
// functions. With 0x40 stored, new settings of 0xC0 write 0x03 to register 3 and nothing else.
bool applySwitches(BrailleDisplay *display, unsigned char settings, bool force) {
  const unsigned char changed = force ? 0xFF : settings ^ device.switchSettings;
  device.switchSettings = settings;
  if ((changed & 0x40) && !writeRegister(display, 0x01, (settings & 0x40) ? 0x02 : 0x00)) return false;
  if ((changed & 0x80) && !writeRegister(display, 0x03, (settings & 0x80) ? 0x03 : 0x00)) return false;
  return true;
}

// An Inka's switch byte in the common layout: bits 0-1 and 2-3 inverted,
// the latter moved to bits 6-7.
unsigned char inkaSwitches(unsigned char byte) {
  // For example, 0xF6 inverts to 0x09 in the low four bits: bit 0 stays and bit 3 moves to bit 7,
  // giving 0x81.
  const unsigned char inverted = static_cast<unsigned char>(~byte);
  return static_cast<unsigned char>((inverted & 0x03) | ((inverted & 0x0C) << 4));
}

// Sensors.

void updateHorizontalSensors(BrailleDisplay *display, const unsigned char *bits) {
  // Switch bit 0x01 silences the sensors; the stored bits stay as they were while it is set.
  if (device.switchSettings & 0x01) return;
  updateKeyGroup(display, GROUP_HORIZONTAL_SENSOR, display->textWidth, bits, device.horizontalSensors);
}

// Scaled sensor groups carry one key: the pressed sensor scaled to 0..255.
void updateScaledSensor(BrailleDisplay *display, unsigned char group, const unsigned char *bits,
                        unsigned char *stored) {
  // Old and new state are both scaled, since updateKeyGroup needs them in the same numbering. The
  // 32 bytes hold one bit for each of the 256 positions.
  unsigned char scaled[32] = {};
  unsigned char current[32] = {};
  for (unsigned sensor = 0; sensor < VERTICAL_SENSOR_COUNT; sensor += 1) {
    const unsigned key = static_cast<unsigned>(scaleInteger(static_cast<int>(sensor), VERTICAL_SENSOR_COUNT - 1, 255));
    if (bits[sensor / 8] & (1U << (sensor % 8))) scaled[key / 8] |= 1U << (key % 8);
    if (stored[sensor / 8] & (1U << (sensor % 8))) current[key / 8] |= 1U << (key % 8);
  }
  updateKeyGroup(display, group, 256, scaled, current);
  // The update above worked on the scaled copy, so the raw bits are stored here. They stay
  // unscaled because the other branch of updateVerticalSensors uses the same field.
  std::memcpy(stored, bits, 4);
}

void updateVerticalSensors(BrailleDisplay *display, const unsigned char *left, const unsigned char *right) {
  if (device.switchSettings & 0x01) return;
  if (device.switchSettings & 0x02) {
    updateScaledSensor(display, GROUP_SCALED_LEFT_SENSOR, left, device.leftSensors);
    updateScaledSensor(display, GROUP_SCALED_RIGHT_SENSOR, right, device.rightSensors);
  } else {
    updateKeyGroup(display, GROUP_LEFT_SENSOR, VERTICAL_SENSOR_COUNT, left, device.leftSensors);
    updateKeyGroup(display, GROUP_RIGHT_SENSOR, VERTICAL_SENSOR_COUNT, right, device.rightSensors);
  }
}

// Accepts 0 as well as 1 to limit. An Inka's vertical sensor packet relies on this, as its other
// side is passed as 0.
bool sensorNumberInRange(const char *what, unsigned number, unsigned limit) {
  if (number <= limit) return true;
  logPrintf(LOG_WARNING, "%s out of range: %u", what, number);
  return false;
}

// Both numbers are checked before either bitmap is built, so one bad number drops the whole
// packet. As bitmaps they then take the same path as packets that report whole groups.
void handleVerticalSensor(BrailleDisplay *display, unsigned left, unsigned right) {
  if (!sensorNumberInRange("left sensor", left, VERTICAL_SENSOR_COUNT) ||
      !sensorNumberInRange("right sensor", right, VERTICAL_SENSOR_COUNT)) {
    return;
  }
  unsigned char leftBits[4];
  unsigned char rightBits[4];
  setNumberedKey(leftBits, left, VERTICAL_SENSOR_COUNT);
  setNumberedKey(rightBits, right, VERTICAL_SENSOR_COUNT);
  updateVerticalSensors(display, leftBits, rightBits);
}

// Display keys as each model wires them.
unsigned displayKeys(unsigned char byte) {
  if (isInka()) {
    // Entry n is the bit of key n, and a pressed key reads as 0: 0xFB, with only bit 0x04 clear,
    // gives key 0 alone.
    static const unsigned char inkaBits[] = {0x04, 0x02, 0x01, 0x20, 0x10, 0x08};
    unsigned keys = 0;
    for (unsigned key = 0; key < 6; key += 1) {
      if (!(byte & inkaBits[key])) keys |= 1U << key;
    }
    return keys;
  }
  // The low seven bits are inverted here, so 0x7F means no keys and 0x7E means the first.
  if (device.deviceType == DEVICE_DM80P) return byte ^ 0x7F;
  return byte;
}

// Modules.

const ModuleType *findModuleType(uint16_t identifier) {
  for (const ModuleType &type : moduleTypes) {
    if (type.identifier == identifier) return &type;
  }
  return nullptr;
}

// Empty slots add nothing; an 80-cell display with the 4-cell status module gives 84.
unsigned moduleCellCount() {
  unsigned count = 0;
  if (device.displayModule.type) count += device.displayModule.type->cells;
  if (device.statusModule.type) count += device.statusModule.type->cells;
  return count;
}

// The serial number must match too, so that a second unit of the same type is not taken for the
// registered one. An empty slot has no type and matches nothing.
bool isModule(const RegisteredModule &slot, uint16_t identifier, uint16_t serial) {
  return slot.type && slot.type->identifier == identifier && slot.serial == serial;
}

// False only when the acknowledgement could not be written.
bool registerModule(BrailleDisplay *display, const unsigned char *packet, size_t length) {
  // Identifier, serial number and two values fill bytes 2 to 9, and byte 10 tells arrival from
  // departure, hence at least 11.
  if (length < 11) {
    logShortPacket(packet, length);
    return true;
  }
  const uint16_t identifier = little16(packet + 2);
  const uint16_t serial = little16(packet + 4);

  // A 1 registers the module; other values remove it. The acknowledgement goes out before the type
  // is looked up, so modules missing from the table are answered as well.
  if (packet[10] == 1) {
    if (!writeEscapeBytes(display, {PKT_MODULE_REGISTRATION, 0x05, packet[2], packet[3], packet[4], packet[5], 0x01})) {
      return false;
    }
    const ModuleType *type = findModuleType(identifier);
    if (!type) {
      logPrintf(LOG_DEBUG, "unknown module identifier: %04X", identifier);
      return true;
    }
    const RegisteredModule module = {
        .type = type, .serial = serial, .values = {little16(packet + 6), little16(packet + 8)}};
    if (type->display) {
      device.displayModule = module;
    } else if (type->configuration == STATUS_MODULE_CONFIGURATION) {
      device.statusModule = module;
    }
  } else {
    // A slot is cleared only for the very module it holds, so another module's departure leaves it
    // in place.
    if (isModule(device.displayModule, identifier, serial)) device.displayModule = RegisteredModule{};
    if (isModule(device.statusModule, identifier, serial)) device.statusModule = RegisteredModule{};
  }
  return true;
}

void handleModuleData(BrailleDisplay *display, const unsigned char *packet, size_t length) {
  if (length < 8) {
    logShortPacket(packet, length);
    return;
  }
  const uint16_t identifier = little16(packet + 2);
  const uint16_t serial = little16(packet + 4);
  const unsigned char flags = packet[6];

  const RegisteredModule *module = nullptr;
  if (isModule(device.displayModule, identifier, serial)) module = &device.displayModule;
  if (isModule(device.statusModule, identifier, serial)) module = &device.statusModule;
  // Data counts only for a module registered earlier, because its configuration is needed to find
  // the fields.
  if (!module) {
    logUnexpectedPacket(packet, length);
    return;
  }

  auto needs = [&](size_t bytes) {
    if (length >= bytes) return true;
    logShortPacket(packet, length);
    return false;
  };

  switch (module->type->configuration) {
    case STATUS_MODULE_CONFIGURATION:
      if ((flags & 0x02) && needs(9)) updateNavigationKeys(display, KEY_STATUS_BUTTON1, 8, packet[8]);
      break;

    case 0:
    case 1: {
      // The wheel count shifts what follows. With 4 wheels, steps are in bytes 8 to 11, presses in
      // 12, display keys in 13 and routing bits from 14; with 3, the last three start one byte
      // earlier. The flags say which parts are valid but do not move them.
      const unsigned wheels = module->type->configuration == 0 ? 4 : 3;
      const size_t data = 8 + wheels;
      // The farthest flagged part sets the length, and it is checked before a key is delivered, so
      // a short packet changes nothing. Flags 0x03 with 4 wheels need 13 bytes.
      size_t wanted = 8;
      if (flags & 0x01) wanted = std::max(wanted, data);
      if (flags & 0x02) wanted = std::max(wanted, data + 1);
      if (flags & 0x04) wanted = std::max(wanted, data + 2);
      if (flags & 0x08) wanted = std::max(wanted, data + 2);
      if (!needs(wanted)) break;

      if (flags & 0x01) {
        for (unsigned wheel = 0; wheel < wheels; wheel += 1) {
          // The byte is a signed turn: 0xFE is -2 and gives two KEY_WHEEL_DOWN strokes for that
          // wheel, and 0 gives none. As an int, -128 can be negated without overflow.
          int steps = static_cast<signed char>(packet[8 + wheel]);
          const unsigned char key =
              static_cast<unsigned char>(steps > 0 ? KEY_WHEEL_UP + wheel : KEY_WHEEL_DOWN + wheel);
          for (steps = steps < 0 ? -steps : steps; steps > 0; steps -= 1) {
            deliverKeyStroke(display, GROUP_NAVIGATION, key);
          }
        }
      }
      if (flags & 0x02) updateNavigationKeys(display, KEY_WHEEL_PRESS, wheels, packet[data]);
      if (flags & 0x04) updateNavigationKeys(display, KEY_DISPLAY1, 7, packet[data + 1]);
      if (flags & 0x08) updateRoutingKeys(display, packet + data + 2, length - (data + 2), display->textWidth);
      break;
    }

    default:
      logPrintf(LOG_WARNING, "unsupported data register configuration: %u", module->type->configuration);
      break;
  }
}

bool writeModuleCells(BrailleDisplay *display, const RegisteredModule &module, unsigned start, unsigned count,
                      const unsigned char *cells) {
  // No module or no cells counts as success, since false would tell the caller that a write
  // failed.
  if (!module.type || !count) return true;
  unsigned char packet[PACKET_SIZE];
  // Nine header bytes go before the cells. A range that passes the limit is clipped, and one that
  // starts beyond it is skipped.
  const unsigned limit = std::min<unsigned>(module.type->cells, PACKET_SIZE - 9);
  if (start >= limit) return true;
  count = std::min(count, limit - start);
  size_t length = 0;
  packet[length++] = PKT_DATA_REGISTERS;
  // Counts everything after itself, which is 7 header bytes and the cells: 4 cells give 11 in a
  // packet of 13.
  packet[length++] = static_cast<unsigned char>(count + 7);
  packet[length++] = static_cast<unsigned char>(module.type->identifier & 0xFF);
  packet[length++] = static_cast<unsigned char>(module.type->identifier >> 8);
  packet[length++] = static_cast<unsigned char>(module.serial & 0xFF);
  packet[length++] = static_cast<unsigned char>(module.serial >> 8);
  packet[length++] = 0x00;
  packet[length++] = static_cast<unsigned char>(start);
  packet[length++] = static_cast<unsigned char>(count);
  // The source already points at the first cell to send, while start is that cell's position
  // within the module.
  std::memcpy(packet + length, cells, count);
  return writeEscapePacket(display, packet, length + count);
}

// The probe.

enum class ProbeOutcome { FOUND, SILENT, FAILED };

ProbeOutcome probeOnce(BrailleDisplay *display) {
  // The verifier recognizes an Inka or a DM80P by a cell count of 0, so values from an earlier
  // attempt must be cleared before anything is read.
  device.deviceType = DEVICE_DEFAULT;
  device.cellCount = 0;
  device.displayModule = RegisteredModule{};
  device.statusModule = RegisteredModule{};

  // All requests go out together, as it is not yet known which of them the display answers. The
  // replies are then taken in the order they come.
  if (!writeEscapeBytes(display, {PKT_SERIAL_NUMBER}) || !writeEscapeBytes(display, {PKT_DEVICE_IDENTITY}) ||
      !writeEscapeBytes(display, {PKT_CELL_COUNT, 0x00}) || !writeEscapeBytes(display, {0x08}) ||
      !writeEscapeBytes(display, {PKT_MODULE_REGISTRATION, 0x05, 0x00, 0x00, 0x00, 0x00, 0x04})) {
    return ProbeOutcome::FAILED;
  }

  unsigned identityCells = 0;
  unsigned char packet[PACKET_SIZE];
  while (awaitDisplayInput(display, PROBE_INPUT_TIMEOUT)) {
    const size_t length = readEscapePacket(display, packet, sizeof(packet));
    if (!length) {
      // No complete packet yet, so wait for more input; other errors end the probe.
      if (errno == EAGAIN) continue;
      return ProbeOutcome::FAILED;
    }

    switch (packet[0]) {
      case PKT_CELL_COUNT:
        if (isValidCellCount(packet[1])) {
          device.cellCount = packet[1];
          return ProbeOutcome::FOUND;
        }
        logUnexpectedCellCount(packet[1]);
        break;
      case PKT_DEVICE_IDENTITY:
        // Remembered but not acted on, because a cell count report may still follow and takes
        // precedence.
        if (unsigned cells = handleIdentity(packet + 1, length - 1, true)) identityCells = cells;
        break;
      case PKT_SERIAL_NUMBER:
        logSerialNumber(packet + 1, length - 1);
        break;
      case PKT_ROUTING_KEYS:
        if (!isInka()) {
          logUnexpectedPacket(packet, length);
          break;
        }
        // The verifier has already set the type and cell count. The switches are forced out since
        // device.switchSettings is not reset by the probe and may not match the display's
        // registers.
        return applySwitches(display, inkaSwitches(packet[1]), true) ? ProbeOutcome::FOUND : ProbeOutcome::FAILED;
      case PKT_SWITCHES:
        return applySwitches(display, packet[1], true) ? ProbeOutcome::FOUND : ProbeOutcome::FAILED;
      case PKT_MODULE_REGISTRATION:
        if (!registerModule(display, packet, length)) return ProbeOutcome::FAILED;
        // A status module alone does not end the probe. One that registers after the display
        // module is added to the cell count by processEscapePackets.
        if (device.displayModule.type) {
          device.deviceType = DEVICE_MODULAR;
          device.cellCount = moduleCellCount();
          return ProbeOutcome::FOUND;
        }
        break;
      case PKT_ERROR_CODE:
        if (packet[1] == ERROR_UNSUPPORTED_REQUEST) {
          logPrintf(LOG_DEBUG, "unsupported request");
          break;
        }
        logUnexpectedPacket(packet, length);
        break;
      default:
        logUnexpectedPacket(packet, length);
        break;
    }
  }

  // EAGAIN here means that the wait ran out, the normal end when no answer settled the matter.
  // Only then does the cell count from the identity decide.
  if (errno != EAGAIN) return ProbeOutcome::FAILED;
  if (identityCells) {
    // An identity that gives 80 cells stands for 84 on this model.
    if (identityCells == 80) {
      device.deviceType = DEVICE_VARIO80;
      identityCells = 84;
    }
    device.cellCount = identityCells;
    return ProbeOutcome::FOUND;
  }
  return ProbeOutcome::SILENT;
}

bool probeEscapeDevice(BrailleDisplay *display) {
  // Only silence earns a second attempt; a failed read or write ends the probe at once.
  for (unsigned attempt = 0; attempt < 2; attempt += 1) {
    switch (probeOnce(display)) {
      case ProbeOutcome::FOUND:
        return true;
      case ProbeOutcome::FAILED:
        return false;
      case ProbeOutcome::SILENT:
        break;
    }
  }
  return false;
}

// Input.

void logPowerdown(const unsigned char reasons) {
  static const struct {
    unsigned char bit;
    const char *text;
  } reasonNames[] = {{0x01, "driver request"}, {0x02, "power switch"}, {0x04, "idle timeout"}, {0x08, "battery low"}};

  char line[0X100];
  int length = std::snprintf(line, sizeof(line), "%s %s", "Baum", "Powerdown");
  // A colon goes before the first reason and commas before later ones, so 0x0A gives "Baum
  // Powerdown: power switch, battery low". With all four reasons the text is 71 characters, well
  // within the line.
  char delimiter = ':';
  for (const auto &reason : reasonNames) {
    if (!(reasons & reason.bit)) continue;
    length += std::snprintf(line + length, sizeof(line) - length, "%c %s", delimiter, reason.text);
    delimiter = ',';
  }
  logPrintf(LOG_WARNING, "%s", line);
}

void processEscapePackets(BrailleDisplay *display) {
  unsigned char packet[PACKET_SIZE];
  while (size_t length = readEscapePacket(display, packet, sizeof(packet))) {
    switch (packet[0]) {
      case PKT_CELL_COUNT:
        changeCellCount(display, packet[1]);
        break;
      case PKT_COMMUNICATION_CHANNEL:
        break;
      case PKT_POWERDOWN:
        logPowerdown(packet[1]);
        // Set after the logging, which could change errno, so that the caller finds ENODEV when
        // the loop ends.
        errno = ENODEV;
        return;
      case PKT_HORIZONTAL_SENSORS:
        updateHorizontalSensors(display, packet + 1);
        break;
      case PKT_VERTICAL_SENSORS:
        if (device.switchSettings & 0x01) break;
        // Four bytes of bits for each side, left first.
        updateVerticalSensors(display, packet + 1, packet + 5);
        break;
      case PKT_ROUTING_KEYS:
        if (isInka()) {
          applySwitches(display, inkaSwitches(packet[1]), false);
        } else {
          updateRoutingKeys(display, packet + 1, length - 1, device.cellCount);
        }
        break;
      case PKT_SWITCHES:
        applySwitches(display, packet[1], false);
        break;
      case PKT_DISPLAY_KEYS:
        updateNavigationKeys(display, KEY_DISPLAY1, 7, displayKeys(packet[1]));
        break;
      case PKT_HORIZONTAL_SENSOR: {
        if (!sensorNumberInRange("horizontal sensor", packet[1], display->textWidth)) break;
        unsigned char bits[KEY_BYTES];
        setNumberedKey(bits, packet[1], display->textWidth);
        updateHorizontalSensors(display, bits);
        break;
      }
      case PKT_VERTICAL_SENSOR:
        if (isInka()) {
          // Bit 0x40 selects the left side: 0x45 is left sensor 5 and 0x05 is right sensor 5.
          if (packet[1] & 0x40) {
            handleVerticalSensor(display, packet[1] - 0x40, 0);
          } else {
            handleVerticalSensor(display, 0, packet[1]);
          }
        } else {
          handleVerticalSensor(display, packet[1], packet[2]);
        }
        break;
      case PKT_ROUTING_KEY: {
        // Numbers start at 1, and unlike the sensors 0 is refused.
        if (packet[1] < 1 || packet[1] > device.cellCount) {
          logPrintf(LOG_WARNING, "%s out of range: %u", "routing key", packet[1]);
          break;
        }
        unsigned char bits[KEY_BYTES];
        setNumberedKey(bits, packet[1], device.cellCount);
        updateRoutingKeys(display, bits, sizeof(bits), device.cellCount);
        break;
      }
      case PKT_FRONT6:
        updateNavigationKeys(display, KEY_FRONT1, 6, packet[1]);
        break;
      case PKT_BACK6:
        updateNavigationKeys(display, KEY_BACK1, 6, packet[1]);
        break;
      case PKT_COMMAND_KEYS:
        updateNavigationKeys(display, KEY_COMMAND1, 7, packet[1]);
        break;
      case PKT_FRONT10:
        // High byte first, so 02 01 sets bits 0 and 9. The entry keys below come low byte first.
        updateNavigationKeys(display, KEY_FRONT1, 10, packet[2] | (packet[1] << 8));
        break;
      case PKT_BACK10:
        updateNavigationKeys(display, KEY_BACK1, 10, packet[2] | (packet[1] << 8));
        break;
      case PKT_ENTRY_KEYS:
        updateNavigationKeys(display, KEY_B9, 16, packet[1] | (packet[2] << 8));
        break;
      case PKT_JOYSTICK:
        updateNavigationKeys(display, KEY_UP, 5, packet[1]);
        break;
      case PKT_ERROR_CODE:
        if (packet[1] == ERROR_UNSUPPORTED_REQUEST) {
          logPrintf(LOG_DEBUG, "unsupported request");
        } else {
          logUnexpectedPacket(packet, length);
        }
        break;
      case PKT_MODULE_REGISTRATION:
        if (!registerModule(display, packet, length)) return;
        // A status module that comes or goes changes the total, for example from 80 to 84. Without
        // a display module the last count is kept.
        if (device.displayModule.type) changeCellCount(display, moduleCellCount());
        break;
      case PKT_DATA_REGISTERS:
        handleModuleData(display, packet, length);
        break;
      case PKT_DEVICE_IDENTITY:
        handleIdentity(packet + 1, length - 1, false);
        break;
      case PKT_SERIAL_NUMBER:
        logSerialNumber(packet + 1, length - 1);
        break;
      default:
        logUnexpectedPacket(packet, length);
        break;
    }
  }
}

// Cells.

bool writeEscapeAllCells(BrailleDisplay *display) {
  unsigned char packet[2 + MAXIMUM_CELL_COUNT];
  size_t length = 0;
  // Modular displays are served by writeEscapeCellRange, so success is reported here without a
  // write. An Inka or DM80P takes an extra 0x00 between the type and the cells.
  switch (device.deviceType) {
    case DEVICE_MODULAR:
      return true;
    case DEVICE_INKA:
    case DEVICE_DM80P:
      packet[length++] = PKT_CELL_COUNT;
      packet[length++] = 0x00;
      break;
    default:
      packet[length++] = PKT_CELL_COUNT;
      break;
  }
  std::memcpy(packet + length, device.internalCells, device.cellCount);
  return writeEscapePacket(display, packet, length + device.cellCount);
}

bool writeEscapeCellRange(BrailleDisplay *display, unsigned start, unsigned count) {
  // The counterpart of writeEscapeAllCells: other displays get all their cells there.
  if (device.deviceType != DEVICE_MODULAR) return true;
  const unsigned text = display->textWidth;
  const unsigned end = start + count;
  // Text cells come first in internalCells and status cells follow, so a range may need two
  // packets. With 80 text cells, start 78 and count 4 send cells 78 and 79 to the display module
  // and the next two to positions 0 and 1 of the status module.
  if (start < text) {
    const unsigned stop = std::min(end, text);
    if (!writeModuleCells(display, device.displayModule, start, stop - start, device.internalCells + start)) {
      return false;
    }
  }
  if (end > text) {
    const unsigned from = std::max(start, text);
    return writeModuleCells(display, device.statusModule, from - text, end - from, device.internalCells + from);
  }
  return true;
}

}  // namespace

const Protocol escapeProtocol = {
    .name = "Baum Escape",
    .dotMapping = standardDots,
    .baud = 19200,
    .parity = SERIAL_PARITY_NONE,
    .readPacket = readEscapePacket,
    .writePacket = writeEscapePacket,
    .probeDevice = probeEscapeDevice,
    .processPackets = processEscapePackets,
    .writeAllCells = writeEscapeAllCells,
    .writeCellRange = writeEscapeCellRange,
};

}  // namespace baum
