// The two report protocols of Baum's native USB displays: reports read
// and written raw on the interrupt endpoints, told apart by their lengths.
#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "drivers/braille/bm/baum_driver.h"
#include "drivers/braille/display_connection.h"
#include "drivers/braille/driver_base.h"

namespace baum {
namespace {

// Report numbers are the first byte of a packet, with no ESC before them and no doubling inside.
enum Report : unsigned char {
  REPORT_CELL_COUNT = 0x01,
  REPORT_ROUTING_KEYS = 0x22,
  REPORT_DISPLAY_KEYS = 0x24,
  REPORT_ROUTING_KEY = 0x27,
  REPORT_ENTRY_KEYS = 0x33,
  REPORT_JOYSTICK = 0x34,
  REPORT_DEVICE_IDENTITY = 0x84,
  REPORT_SERIAL_NUMBER = 0x8A,
};

struct ReportLength {
  unsigned char report;
  unsigned char length;
};

// Lengths include the report number. Routing keys are left out because their length depends on the
// cell count.
const ReportLength hid1Lengths[] = {
    {REPORT_CELL_COUNT, 2}, {REPORT_DISPLAY_KEYS, 2},     {REPORT_ROUTING_KEY, 2},   {REPORT_ENTRY_KEYS, 3},
    {REPORT_JOYSTICK, 2},   {REPORT_DEVICE_IDENTITY, 17}, {REPORT_SERIAL_NUMBER, 9},
};

// Here each listed report is 17 bytes long, whatever it carries. The key fields are still read
// from the same leading bytes as in HID1.
const ReportLength hid2Lengths[] = {
    {REPORT_CELL_COUNT, 17}, {REPORT_DISPLAY_KEYS, 17},    {REPORT_ROUTING_KEY, 17},   {REPORT_ENTRY_KEYS, 17},
    {REPORT_JOYSTICK, 17},   {REPORT_DEVICE_IDENTITY, 17}, {REPORT_SERIAL_NUMBER, 17},
};

constexpr unsigned char REFRESHABRAILLE_IDENTITY[] = "Refreshabraille ";

template <size_t N>
int verifyReport(BrailleDisplay *display, const unsigned char *bytes, size_t count, size_t *length,
                 const ReportLength (&lengths)[N]) {
  if (count == 1) {
    // Until the cell count is known the size of the routing bitmap is not, so such a report falls
    // through to the table, is not found there and is rejected.
    if (bytes[0] == REPORT_ROUTING_KEYS && device.cellCount) {
      *length = driverData(display)->routingKeyBytes + 1;
      return PACKET_VERIFIER_INCLUDE;
    }
    for (const ReportLength &entry : lengths) {
      if (entry.report == bytes[0]) {
        *length = entry.length;
        return PACKET_VERIFIER_INCLUDE;
      }
    }
    return PACKET_VERIFIER_INVALID;
  }
  // The 16 characters compared here are followed by two more, so the length grows to 19 just as
  // the packet would have ended. Testing for a length of 17 makes this happen once.
  if (count == 17 && bytes[0] == REPORT_DEVICE_IDENTITY && *length == 17 &&
      std::memcmp(bytes + 1, REFRESHABRAILLE_IDENTITY, 16) == 0) {
    *length = 19;
  }
  return PACKET_VERIFIER_INCLUDE;
}

// Binds the HID1 table to the plain function type that readDisplayPacket takes; verifyHid2 does
// the same for the other table.
int verifyHid1(BrailleDisplay *display, const unsigned char *bytes, size_t count, size_t *length, void *) {
  return verifyReport(display, bytes, count, length, hid1Lengths);
}

int verifyHid2(BrailleDisplay *display, const unsigned char *bytes, size_t count, size_t *length, void *) {
  return verifyReport(display, bytes, count, length, hid2Lengths);
}

size_t readHid1Packet(BrailleDisplay *display, unsigned char *packet, size_t size) {
  return readDisplayPacket(display, nullptr, packet, size, verifyHid1, nullptr);
}

size_t readHid2Packet(BrailleDisplay *display, unsigned char *packet, size_t size) {
  return readDisplayPacket(display, nullptr, packet, size, verifyHid2, nullptr);
}

bool writeRawPacket(BrailleDisplay *display, const unsigned char *packet, size_t length) {
  return writeDisplayPacket(display, nullptr, packet, length);
}

// Probing and processing fetch their reader through this pointer, which lets one pair of functions
// serve both HID protocols. It must be set before either of them runs.
const Protocol *currentProtocol(BrailleDisplay *display) { return driverData(display)->protocol; }

// Needs both an identity and a valid cell count, in either order, and gives up when the wait runs
// out. A single request is sent, with no second attempt.
bool probeHidDevice(BrailleDisplay *display) {
  device.deviceType = DEVICE_DEFAULT;
  device.cellCount = 0;
  const unsigned char request[] = {0x02, 0x00};
  if (!writeRawPacket(display, request, sizeof(request))) return false;

  const Protocol *protocol = currentProtocol(display);
  bool identified = false;
  unsigned char packet[PACKET_SIZE];
  while (awaitDisplayInput(display, PROBE_INPUT_TIMEOUT)) {
    const size_t length = protocol->readPacket(display, packet, sizeof(packet));
    if (!length) {
      // An incomplete report is no failure, so the wait goes on.
      if (errno == EAGAIN) continue;
      return false;
    }
    switch (packet[0]) {
      case REPORT_DEVICE_IDENTITY:
        handleIdentity(packet + 1, length - 1, true);
        identified = true;
        break;
      case REPORT_SERIAL_NUMBER:
        logSerialNumber(packet + 1, length - 1);
        break;
      case REPORT_CELL_COUNT:
        if (isValidCellCount(packet[1])) {
          device.cellCount = packet[1];
        } else {
          logUnexpectedCellCount(packet[1]);
        }
        break;
      default:
        logUnexpectedPacket(packet, length);
        break;
    }
    // Tested after each report because the two answers may come in either order. An invalid count
    // leaves cellCount as it was, so the wait continues.
    if (identified && device.cellCount) return true;
  }
  return false;
}

// Runs until the reader returns 0. The field offsets hold for both protocols, and the verifier has
// made sure that the bytes read below are present.
void processHidPackets(BrailleDisplay *display) {
  const Protocol *protocol = currentProtocol(display);
  unsigned char packet[PACKET_SIZE];
  while (size_t length = protocol->readPacket(display, packet, sizeof(packet))) {
    switch (packet[0]) {
      case REPORT_CELL_COUNT:
        changeCellCount(display, packet[1]);
        break;
      case REPORT_ROUTING_KEYS:
        updateRoutingKeys(display, packet + 1, length - 1, device.cellCount);
        break;
      case REPORT_DISPLAY_KEYS:
        updateNavigationKeys(display, KEY_DISPLAY1, 7, packet[1]);
        break;
      case REPORT_ROUTING_KEY: {
        // Key numbers start at 1. Others are dropped before setNumberedKey turns the number into a
        // bitmap like that of a full routing report.
        if (packet[1] < 1 || packet[1] > device.cellCount) {
          logPrintf(LOG_WARNING, "%s out of range: %u", "routing key", packet[1]);
          break;
        }
        unsigned char bits[KEY_BYTES];
        setNumberedKey(bits, packet[1], device.cellCount);
        updateRoutingKeys(display, bits, sizeof(bits), device.cellCount);
        break;
      }
      case REPORT_ENTRY_KEYS:
        // Low byte first: 01 02 gives 0x0201, which is bits 0 and 9.
        updateNavigationKeys(display, KEY_B9, 16, packet[1] | (packet[2] << 8));
        break;
      case REPORT_JOYSTICK:
        updateNavigationKeys(display, KEY_UP, 5, packet[1]);
        break;
      case REPORT_DEVICE_IDENTITY:
        handleIdentity(packet + 1, length - 1, false);
        break;
      case REPORT_SERIAL_NUMBER:
        logSerialNumber(packet + 1, length - 1);
        break;
      default:
        logUnexpectedPacket(packet, length);
        break;
    }
  }
}

// The report number that announces a cell count when read carries the cells when written, so 40
// cells make 41 bytes. The whole display is sent each time, as neither table has a range writer.
bool writeHidCells(BrailleDisplay *display) {
  unsigned char packet[1 + MAXIMUM_CELL_COUNT];
  packet[0] = REPORT_CELL_COUNT;
  std::memcpy(packet + 1, device.internalCells, device.cellCount);
  return writeRawPacket(display, packet, 1 + device.cellCount);
}

}  // namespace

// Gives code outside this namespace block access to the writer above, which is local to it.
bool writeRawBaumPacket(BrailleDisplay *display, const unsigned char *packet, size_t length) {
  return writeRawPacket(display, packet, length);
}

// The baud rate is 0 since the reports do not travel over a serial line. With writeCellRange null,
// a caller must test it before use.
const Protocol hid1Protocol = {
    .name = "Baum HID1",
    .dotMapping = standardDots,
    .baud = 0,
    .parity = SERIAL_PARITY_NONE,
    .readPacket = readHid1Packet,
    .writePacket = writeRawPacket,
    .probeDevice = probeHidDevice,
    .processPackets = processHidPackets,
    .writeAllCells = writeHidCells,
    .writeCellRange = nullptr,
};

// Differs from hid1Protocol only in its name and in the reader, which brings the other length
// table.
const Protocol hid2Protocol = {
    .name = "Baum HID2",
    .dotMapping = standardDots,
    .baud = 0,
    .parity = SERIAL_PARITY_NONE,
    .readPacket = readHid2Packet,
    .writePacket = writeRawPacket,
    .probeDevice = probeHidDevice,
    .processPackets = processHidPackets,
    .writeAllCells = writeHidCells,
    .writeCellRange = nullptr,
};

}  // namespace baum
