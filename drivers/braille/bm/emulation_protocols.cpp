// The two emulations Baum displays offer on their serial line: a
// HandyTech-compatible and a PowerBraille-compatible protocol.
#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "drivers/braille/bm/baum_driver.h"
#include "drivers/braille/display_connection.h"
#include "drivers/braille/driver_base.h"
#include "drivers/braille/key_delivery.h"

namespace baum {
namespace {

// Drives the display through either of two emulated protocols, each reached through its Protocol
// record at the end. A probe sends an identify request, waits for the identity and stores the cell
// count; the geometry is set afterwards by openDisplay. While the driver runs, packets are read
// until none is left and become key events or cell count changes. The verifiers work out each
// packet's length as its bytes arrive. HandyTech reports single presses and releases, while
// PowerBraille reports its display keys as a chord and its routing keys as a bit array.
constexpr unsigned EMULATION_PROBE_ATTEMPTS = 2;

// HandyTech.

constexpr unsigned char HT_IDENTIFY = 0xFF;
// Followed by one byte with the model's code.
constexpr unsigned char HT_IDENTITY = 0xFE;
constexpr unsigned char HT_IGNORED = 0x7E;
// Added to a key code when the key goes up: 0x25 is a press and 0xA5 the release of the same key.
constexpr unsigned char HT_RELEASE = 0x80;
// Code 32 is the first text cell's routing key. The navigation codes all lie below it, so the two
// ranges can't meet.
constexpr unsigned char HT_ROUTING_FIRST = 32;

// The sums, 84 and 44, are counts for which setGeometry sets 4 status cells apart, so its text
// width agrees with textCells.
const HandyTechModel handyTechModels[] = {
    {.identity = 0x88, .textCells = 80, .statusCells = 4, .name = "Modular 80"},
    {.identity = 0x89, .textCells = 40, .statusCells = 4, .name = "Modular 40"},
};

// Returns null for an unknown code, which fails a probe but is passed over once the display is
// running.
const HandyTechModel *findHandyTechModel(unsigned char identity) {
  for (const HandyTechModel &model : handyTechModels) {
    if (model.identity == identity) return &model;
  }
  logPrintf(LOG_WARNING, "Baum emulation: unknown HandyTech identity code: %02X", identity);
  return nullptr;
}

// The navigation code less 3 gives the display key.
int handyTechDisplayKey(unsigned char code) {
  // The results are navigation key numbers, with -1 for no key: code 3 gives 2, which is Display2,
  // and code 15 gives 6.
  switch (code - 3) {
    case 0:
      return 2;
    case 1:
      return 1;
    case 4:
      return 4;
    case 5:
      return 3;
    case 8:
      return 5;
    case 12:
      return 6;
    default:
      return -1;
  }
}

// The release bit is masked off first, so presses and releases are judged alike. With 40 text
// cells the routing codes are 32 to 71.
bool isHandyTechKey(BrailleDisplay *display, unsigned char byte) {
  const unsigned char code = byte & 0x7F;
  if (handyTechDisplayKey(code) >= 0) return true;
  return code >= HT_ROUTING_FIRST && code < display->textWidth + HT_ROUTING_FIRST;
}

// The first byte settles the length: 2 for an identity, otherwise 1. Nothing is refused here;
// readHandyTechPacket drops unwanted bytes.
int verifyHandyTechPacket(BrailleDisplay *display, const unsigned char *bytes, size_t count, size_t *length, void *) {
  if (count == 1) *length = bytes[0] == HT_IDENTITY ? 2 : 1;
  return PACKET_VERIFIER_INCLUDE;
}

// Skips ignored and unknown bytes without returning, so a result of 0 comes only from
// readDisplayPacket, and errno still holds its reason.
size_t readHandyTechPacket(BrailleDisplay *display, unsigned char *packet, size_t size) {
  while (true) {
    const size_t length = readDisplayPacket(display, nullptr, packet, size, verifyHandyTechPacket, nullptr);
    if (!length) return 0;
    if (packet[0] == HT_IGNORED) continue;
    if (packet[0] != HT_IDENTITY && !isHandyTechKey(display, packet[0])) {
      logUnknownPacket(packet[0]);
      continue;
    }
    return length;
  }
}

void setHandyTechModel(const HandyTechModel *model) {
  device.handyTechModel = model;
  logPrintf(LOG_INFO, "Baum emulation: HandyTech Model: %02X -> %s", model->identity, model->name);
}

// Sends the request up to twice. A write or read error or an unknown model ends the probe at once;
// only a timeout leads to the second request.
bool probeHandyTechDevice(BrailleDisplay *display) {
  for (unsigned attempt = 0; attempt < EMULATION_PROBE_ATTEMPTS; attempt += 1) {
    const unsigned char request = HT_IDENTIFY;
    if (!writeRawBaumPacket(display, &request, 1)) return false;

    unsigned char packet[2];
    while (awaitDisplayInput(display, PROBE_INPUT_TIMEOUT)) {
      const size_t length = readHandyTechPacket(display, packet, sizeof(packet));
      if (!length) {
        // Input had arrived but gave no complete packet, so the wait goes on.
        if (errno == EAGAIN) continue;
        return false;
      }
      // A key used during the probe can arrive before the answer; it is logged and skipped.
      if (packet[0] != HT_IDENTITY) {
        logUnexpectedPacket(packet, length);
        continue;
      }
      const HandyTechModel *model = findHandyTechModel(packet[1]);
      if (!model) return false;
      setHandyTechModel(model);
      device.cellCount = model->textCells + model->statusCells;
      return true;
    }
    // The wait ended without input: EAGAIN means it timed out, and other values are errors.
    if (errno != EAGAIN) return false;
  }
  return false;
}

void processHandyTechPackets(BrailleDisplay *display) {
  unsigned char packet[2];
  while (size_t length = readHandyTechPacket(display, packet, sizeof(packet))) {
    if (packet[0] == HT_IDENTITY) {
      // An identity repeating the current model changes nothing, so the cell count isn't touched.
      if (device.handyTechModel && packet[1] == device.handyTechModel->identity) continue;
      // An unknown code keeps the model the display had.
      if (const HandyTechModel *model = findHandyTechModel(packet[1])) {
        setHandyTechModel(model);
        changeCellCount(display, model->textCells + model->statusCells);
      }
      continue;
    }

    const unsigned char code = packet[0] & 0x7F;
    const bool press = !(packet[0] & HT_RELEASE);
    if (const int key = handyTechDisplayKey(code); key >= 0) {
      // A count of 1 limits the update to this key, leaving the other navigation keys as they are.
      updateNavigationKeys(display, static_cast<unsigned>(key), 1, press ? 1 : 0);
    } else if (code >= HT_ROUTING_FIRST && code < display->textWidth + HT_ROUTING_FIRST) {
      const unsigned key = code - HT_ROUTING_FIRST;
      unsigned char bits[KEY_BYTES];
      // The packet names one key only, so its bit is changed in a copy of the stored ones.
      // updateKeyGroup then finds that single difference, and other held keys stay down. Code 37
      // is key 5.
      std::memcpy(bits, device.routingKeys, sizeof(bits));
      if (press) {
        bits[key / 8] |= 1U << (key % 8);
      } else {
        bits[key / 8] &= ~(1U << (key % 8));
      }
      updateKeyGroup(display, GROUP_ROUTING, display->textWidth, bits, device.routingKeys);
    } else {
      logUnexpectedPacket(packet, length);
    }
  }
}

bool writeHandyTechCells(BrailleDisplay *display) {
  unsigned char packet[1 + MAXIMUM_CELL_COUNT + 8];
  size_t length = 0;
  packet[length++] = 0x01;
  // The status cells come before the text and are sent as zeros. For the Modular 80 the packet has
  // 1 + 4 + 80 = 85 bytes.
  const unsigned status = device.handyTechModel ? device.handyTechModel->statusCells : 0;
  std::memset(packet + length, 0, status);
  length += status;
  std::memcpy(packet + length, device.internalCells, display->textWidth);
  length += display->textWidth;
  return writeRawBaumPacket(display, packet, length);
}

// PowerBraille.

constexpr unsigned char PB_IDENTIFY = 0x0A;
constexpr unsigned char PB_IDENTITY = 0x05;
constexpr unsigned char PB_ROUTING_KEYS = 0x08;
// Also the size of the callers' packet buffers, so the verifier must refuse anything longer.
constexpr size_t PB_MAXIMUM_PACKET = 17;

// Refines the length byte by byte. A first byte of 0x00 needs a second one for the type: an
// identity has 12 bytes, while a routing report gives its data size in the third byte. Any other
// first byte must have both bits of 0x60 set and starts a two-byte key packet.
int verifyPowerBraillePacket(BrailleDisplay *display, const unsigned char *bytes, size_t count, size_t *length,
                             void *) {
  const unsigned char byte = bytes[count - 1];
  if (count == 1) {
    if (byte == 0x00) {
      *length = 2;
    } else if ((byte & 0x60) == 0x60) {
      *length = 2;
    } else {
      return PACKET_VERIFIER_INVALID;
    }
  } else if (bytes[0] == 0x00) {
    if (count == 2) {
      switch (byte) {
        case PB_IDENTITY:
          *length = 12;
          break;
        case PB_ROUTING_KEYS:
          *length = 3;
          break;
        default:
          logUnknownPacket(byte);
          return PACKET_VERIFIER_INVALID;
      }
    } else if (count == 3 && bytes[1] == PB_ROUTING_KEYS) {
      *length = 3 + byte;
    }
  } else if (count == 2 && byte < 0xE0) {
    // The second byte of a key packet must have its top three bits set.
    return PACKET_VERIFIER_INVALID;
  }
  // The size byte comes from the display. A value of 14 makes 17 bytes and passes; 15 makes 18 and
  // is refused before the packet can outgrow its buffer.
  if (*length > PB_MAXIMUM_PACKET) return PACKET_VERIFIER_INVALID;
  return PACKET_VERIFIER_INCLUDE;
}

size_t readPowerBraillePacket(BrailleDisplay *display, unsigned char *packet, size_t size) {
  return readDisplayPacket(display, nullptr, packet, size, verifyPowerBraillePacket, nullptr);
}

// Puts two 0xFF bytes before the packet. One that wouldn't fit in the buffer fails with EINVAL and
// nothing is sent.
bool writePowerBraillePacket(BrailleDisplay *display, const unsigned char *packet, size_t length) {
  unsigned char buffer[2 + 4 + 2 + 2 * MAXIMUM_CELL_COUNT];
  if (length > sizeof(buffer) - 2) {
    errno = EINVAL;
    return false;
  }
  buffer[0] = 0xFF;
  buffer[1] = 0xFF;
  std::memcpy(buffer + 2, packet, length);
  return writeDisplayPacket(display, nullptr, buffer, length + 2);
}

bool probePowerBrailleDevice(BrailleDisplay *display) {
  for (unsigned attempt = 0; attempt < EMULATION_PROBE_ATTEMPTS; attempt += 1) {
    const unsigned char request = PB_IDENTIFY;
    if (!writePowerBraillePacket(display, &request, 1)) return false;

    unsigned char packet[PB_MAXIMUM_PACKET];
    while (awaitDisplayInput(display, PROBE_INPUT_TIMEOUT)) {
      const size_t length = readPowerBraillePacket(display, packet, sizeof(packet));
      if (!length) {
        if (errno == EAGAIN) continue;
        return false;
      }
      // Two bytes are the shortest packet the verifier lets through, so both can be read here; an
      // identity has 12, which covers the bytes used below.
      if (packet[0] != 0x00 || packet[1] != PB_IDENTITY) {
        logUnexpectedPacket(packet, length);
        continue;
      }
      // A count out of range drops this packet only, and the probe keeps waiting for another.
      if (!isValidCellCount(packet[2])) {
        logUnexpectedCellCount(packet[2]);
        continue;
      }
      logPrintf(LOG_INFO, "Baum emulation: PowerBraille Version: %c%c%c%c", packet[4], packet[5], packet[6], packet[7]);
      device.cellCount = packet[2];
      return true;
    }
    if (errno != EAGAIN) return false;
  }
  return false;
}

void processPowerBraillePackets(BrailleDisplay *display) {
  unsigned char packet[PB_MAXIMUM_PACKET];
  while (size_t length = readPowerBraillePacket(display, packet, sizeof(packet))) {
    if (packet[0] != 0x00) {
      // The key bits are scattered over both bytes and gathered here in Display1 to Display6
      // order. Bytes 0x63 0xE0 set bits 0 and 1, which are Display1 and Display2.
      unsigned keys = 0;
      if (packet[0] & 0x02) keys |= 1U << 0;
      if (packet[0] & 0x01) keys |= 1U << 1;
      if (packet[0] & 0x08) keys |= 1U << 2;
      if (packet[1] & 0x02) keys |= 1U << 3;
      if (packet[0] & 0x04) keys |= 1U << 4;
      if (packet[1] & 0x08) keys |= 1U << 5;
      deliverKeyChord(display, keys, GROUP_NAVIGATION, KEY_DISPLAY1);
      continue;
    }
    switch (packet[1]) {
      case PB_IDENTITY:
        changeCellCount(display, packet[2]);
        break;
      case PB_ROUTING_KEYS:
        // The data starts after the three header bytes: for 5 data bytes the length is 8, and 5
        // are passed on.
        updateRoutingKeys(display, packet + 3, length - 3, display->textWidth);
        break;
      default:
        logUnexpectedPacket(packet, length);
        break;
    }
  }
}

bool writePowerBrailleCells(BrailleDisplay *display) {
  unsigned char packet[6 + 2 * MAXIMUM_CELL_COUNT];
  size_t length = 0;
  packet[length++] = 0x04;
  packet[length++] = 0x00;
  packet[length++] = 0x00;
  packet[length++] = 0x01;
  // Counts bytes, not cells, as each cell takes a zero byte and its dots. With 40 cells the value
  // is 80 and the packet has 86 bytes before the prefix.
  packet[length++] = static_cast<unsigned char>(2 * display->textWidth);
  packet[length++] = 0x00;
  for (unsigned cell = 0; cell < display->textWidth; cell += 1) {
    packet[length++] = 0x00;
    packet[length++] = device.internalCells[cell];
  }
  return writePowerBraillePacket(display, packet, length);
}

}  // namespace

// Without a range writer, updateCells only marks the change and showCells sends the whole line.
const Protocol handyTechProtocol = {
    .name = "HandyTech",
    .dotMapping = standardDots,
    .baud = 19200,
    .parity = SERIAL_PARITY_ODD,
    .readPacket = readHandyTechPacket,
    .writePacket = writeRawBaumPacket,
    .probeDevice = probeHandyTechDevice,
    .processPackets = processHandyTechPackets,
    .writeAllCells = writeHandyTechCells,
    .writeCellRange = nullptr,
};

// The speed equals the one the line is opened with, but being nonzero it is set again at each
// probe.
const Protocol powerBrailleProtocol = {
    .name = "PowerBraille",
    .dotMapping = standardDots,
    .baud = 9600,
    .parity = SERIAL_PARITY_NONE,
    .readPacket = readPowerBraillePacket,
    .writePacket = writePowerBraillePacket,
    .probeDevice = probePowerBrailleDevice,
    .processPackets = processPowerBraillePackets,
    .writeAllCells = writePowerBrailleCells,
    .writeCellRange = nullptr,
};

}  // namespace baum
