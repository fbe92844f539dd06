// Feeds bytes to the Baum driver's packet readers and input handling in
// each of its protocols, with the display in a state the input picks.
// Nothing may crash, overrun or hang, and every key event must name a key
// inside its group: routing keys below the cell count, horizontal sensors
// below the text width, vertical sensors below 27.
//
// Input: a protocol byte (modulo 5), a cell count (modulo 85; 0 leaves it
// unknown), a device type (modulo 13), the switch byte, then what the
// display sends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "drivers/braille/bm/baum_driver.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/memory_endpoint.h"

// The program hosts the key contexts and messages.
int currentScreenContext() { return KEY_CONTEXT_DEFAULT; }
int showMessage(const char *, const char *, int) { return 1; }

namespace {

const baum::Protocol *const protocols[] = {&baum::escapeProtocol, &baum::hid1Protocol, &baum::hid2Protocol,
                                           &baum::handyTechProtocol, &baum::powerBrailleProtocol};

bool checkKey(BrailleDisplay *display, unsigned char group, unsigned char number, bool) {
  switch (group) {
    case baum::GROUP_NAVIGATION:
      if (number >= baum::NAVIGATION_KEY_COUNT) std::abort();
      break;
    case baum::GROUP_ROUTING:
      if (number >= baum::MAXIMUM_CELL_COUNT || number >= std::max(baum::device.cellCount, display->textWidth)) {
        std::abort();
      }
      break;
    case baum::GROUP_HORIZONTAL_SENSOR:
      if (number >= display->textWidth) std::abort();
      break;
    case baum::GROUP_LEFT_SENSOR:
    case baum::GROUP_RIGHT_SENSOR:
      if (number >= baum::VERTICAL_SENSOR_COUNT) std::abort();
      break;
    case baum::GROUP_SCALED_LEFT_SENSOR:
    case baum::GROUP_SCALED_RIGHT_SENSOR:
      break;
    default:
      std::abort();
  }
  return true;
}

const BrailleRawKeyHandler keyChecker = {.handleKeyEvent = checkKey, .data = nullptr};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  silenceStandardError();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;

  MemoryEndpoint memory;
  BrailleDisplay display;
  initializeBrailleDisplay(&display, 1000, 3);
  display.endpoint = memory.endpoint();
  display.rawKeyHandler = &keyChecker;

  baum::DriverData driver = {.protocol = protocols[data[0] % 5], .routingKeyBytes = 0};
  display.privateData = &driver;

  baum::device = baum::DeviceState{};
  baum::device.cellCount = data[1] % (baum::MAXIMUM_CELL_COUNT + 1);
  baum::device.deviceType = static_cast<baum::DeviceType>(data[2] % baum::DEVICE_TYPE_COUNT);
  baum::device.switchSettings = data[3];
  baum::setGeometry(&display);

  memory.send(std::vector<uint8_t>(data + 4, data + size));
  // Power-down ends a pass early; the next pass reads on.
  for (unsigned pass = 0; pass < 64 && !memory.input.empty(); pass += 1) driver.protocol->processPackets(&display);
  return 0;
}
