// The state the Baum driver keeps for its display, and the helpers every
// protocol uses on it: cell counts, key bits, identities.
#include <cstring>
#include <vector>

#include "core/log.h"
#include "drivers/braille/bm/baum_driver.h"
#include "drivers/braille/key_delivery.h"

namespace baum {

// Keeps the state of the display and turns what the protocols report into geometry, key events and
// a device type. Key reports become bit arrays that are compared with the stored ones, so only
// changes are delivered. A new cell count passes through a range check, then resets the text and
// status split and asks for a resize. The state is one global object, so it serves a single open
// display.
DeviceState device;

namespace {

struct IdentityName {
  const char *name;
  DeviceType type;
};

// Searched in this order: the first that occurs anywhere wins.
const IdentityName identityNames[] = {
    {"BrailleConnect", DEVICE_VARIO_CONNECT},
    {"Brailliant", DEVICE_SUPER_VARIO},
    {"Conny", DEVICE_CONNY},
    {"PocketVario", DEVICE_POCKET_VARIO},
    {"Pronto", DEVICE_PRONTO},
    {"Refreshabraille", DEVICE_REFRESHABRAILLE},
    {"SuperVario", DEVICE_SUPER_VARIO},
    {"SVario", DEVICE_SUPER_VARIO},
    {"Vario 40", DEVICE_VARIO40},
    {"VarioConnect", DEVICE_VARIO_CONNECT},
    {"VarioUltra", DEVICE_VARIO_ULTRA},
};

// Bit 0 is the lowest bit of the first byte: key 10 is byte 1, mask 0x04.
bool testBit(const unsigned char *bits, unsigned bit) { return bits[bit / 8] & (1U << (bit % 8)); }

// Clears from the given bit to the end of the array, not just up to a key count.
void clearBits(unsigned char *bits, size_t size, unsigned from) {
  for (unsigned bit = from; bit < size * 8; bit += 1) bits[bit / 8] &= ~(1U << (bit % 8));
}

// Drops trailing spaces and zero bytes only; a field of nothing but padding gives 0.
size_t trimmedLength(const unsigned char *bytes, size_t count) {
  while (count && (bytes[count - 1] == ' ' || bytes[count - 1] == 0)) count -= 1;
  return count;
}

}  // namespace

// Zero is refused too, which lets handleIdentity return 0 for "no count found".
bool isValidCellCount(unsigned count) { return count >= 1 && count <= MAXIMUM_CELL_COUNT; }

void logUnexpectedCellCount(unsigned count) { logPrintf(LOG_DEBUG, "unexpected cell count: %d", count); }

// Splits the total into text and status cells: 84 becomes 80 and 4, 56 becomes 40 and 16, and a
// count not listed is all text. Call it whenever device.cellCount has changed.
void setGeometry(BrailleDisplay *display) {
  unsigned text = device.cellCount;
  unsigned status = 0;
  switch (device.cellCount) {
    case 44:
    case 68:
    case 84:
      status = 4;
      text = device.cellCount - 4;
      break;
    case 56:
      status = 16;
      text = 40;
      break;
    default:
      break;
  }
  display->textWidth = text;
  display->textHeight = 1;
  display->statusWidth = status;
  display->statusHeight = status ? 1 : 0;
  logPrintf(LOG_INFO, "Cell Count: %d (%d text, %d status)", static_cast<int>(device.cellCount), static_cast<int>(text),
            static_cast<int>(status));

  // One bit per cell, rounded up, but 3 and 4 bytes are raised to 5: 24 cells give 3 and so 5, 12
  // cells give 2, and 80 give 10.
  unsigned bytes = (device.cellCount + 7) / 8;
  if (bytes == 3 || bytes == 4) bytes = 5;
  if (DriverData *data = driverData(display)) data->routingKeyBytes = bytes;
}

// Returns false only for a count out of range, leaving everything as it was. An unchanged count
// succeeds without a resize.
bool changeCellCount(BrailleDisplay *display, unsigned count) {
  if (!isValidCellCount(count)) {
    logUnexpectedCellCount(count);
    return false;
  }
  if (count == device.cellCount) return true;

  // Growing brings cells and keys into use that may hold old values. Going from 40 to 80 blanks
  // cells 40 to 79 and drops key bits from 40 up, so that no release is reported for a key that
  // isn't held.
  if (count > device.cellCount) {
    std::memset(device.externalCells + device.cellCount, 0, count - device.cellCount);
    std::memset(device.internalCells + device.cellCount, 0, count - device.cellCount);
    clearBits(device.routingKeys, sizeof(device.routingKeys), device.cellCount);
    clearBits(device.horizontalSensors, sizeof(device.horizontalSensors), device.cellCount);
  }
  device.cellCount = count;
  setGeometry(display);
  display->resizeRequired = 1;
  // Makes the next showCells write everything, even if the text is the same.
  device.cellsUpdated = true;
  return true;
}

// Delivers releases at once in ascending order, then presses in descending order. With 2 and 5
// stored and 3, 5 and 7 reported, it sends release 2, press 7, press 3. The two arrays must be
// distinct, since storedBits is updated along the way.
void updateKeyGroup(BrailleDisplay *display, unsigned char group, unsigned keyCount, const unsigned char *newBits,
                    unsigned char *storedBits) {
  std::vector<unsigned char> pressed;
  for (unsigned key = 0; key < keyCount; key += 1) {
    const bool press = testBit(newBits, key);
    if (press == testBit(storedBits, key)) continue;
    const unsigned char mask = static_cast<unsigned char>(1U << (key % 8));
    if (press) {
      storedBits[key / 8] |= mask;
      pressed.push_back(static_cast<unsigned char>(key));
    } else {
      storedBits[key / 8] &= ~mask;
      deliverKeyEvent(display, group, static_cast<unsigned char>(key), 0);
    }
  }
  for (auto key = pressed.rbegin(); key != pressed.rend(); ++key) deliverKeyEvent(display, group, *key, 1);
}

// Bit 0 of keys belongs to the key number in first. With first 8, count 7 and keys 0x05, Command1
// and Command3 are down and the other five up. The count can't exceed the 32 bits of keys.
void updateNavigationKeys(BrailleDisplay *display, unsigned first, unsigned count, uint32_t keys) {
  unsigned char bits[sizeof(device.navigationKeys)];
  // Starting from the stored bits keeps keys outside the range from being released.
  std::memcpy(bits, device.navigationKeys, sizeof(bits));
  for (unsigned index = 0; index < count; index += 1) {
    const unsigned key = first + index;
    const unsigned char mask = static_cast<unsigned char>(1U << (key % 8));
    if (keys & (1U << index)) {
      bits[key / 8] |= mask;
    } else {
      bits[key / 8] &= ~mask;
    }
  }
  updateKeyGroup(display, GROUP_NAVIGATION, NAVIGATION_KEY_COUNT, bits, device.navigationKeys);
}

// Bytes missing from a short report stay zero and count as released; surplus bytes are ignored.
// For 40 keys at most 5 bytes are copied.
void updateRoutingKeys(BrailleDisplay *display, const unsigned char *bits, size_t byteCount, unsigned keyCount) {
  unsigned char keys[KEY_BYTES] = {};
  if (keyCount > MAXIMUM_CELL_COUNT) keyCount = MAXIMUM_CELL_COUNT;
  std::memcpy(keys, bits, std::min<size_t>(byteCount, (keyCount + 7) / 8));
  updateKeyGroup(display, GROUP_ROUTING, keyCount, keys, device.routingKeys);
}

// Numbers start at 1: number 10 sets bit 1 of byte 1. Zero or a number above keyCount leaves no
// bit set, meaning no key is down.
void setNumberedKey(unsigned char *bits, unsigned number, unsigned keyCount) {
  std::memset(bits, 0, (keyCount + 7) / 8);
  if (number >= 1 && number <= keyCount) bits[(number - 1) / 8] |= 1U << ((number - 1) % 8);
}

// Returns the cell count found in the identity, or 0, and leaves storing it to the caller. If no
// known name occurs, the device type stays as it was.
unsigned handleIdentity(const unsigned char *bytes, size_t count, bool setType) {
  count = std::min(count, IDENTITY_SIZE);
  std::memset(device.identity, 0, sizeof(device.identity));
  std::memcpy(device.identity, bytes, count);
  const size_t length = trimmedLength(bytes, count);
  logPrintf(LOG_INFO, "%s: %.*s", "Baum Device Identity", static_cast<int>(length), bytes);

  if (setType) {
    const char *identity = reinterpret_cast<const char *>(device.identity);
    for (const IdentityName &entry : identityNames) {
      // Searches by length, as the identity need not end with a zero byte.
      if (memmem(identity, count, entry.name, std::strlen(entry.name))) {
        device.deviceType = entry.type;
        break;
      }
    }
  }

  // The first number in it (a digit 1 to 9 starts one) may be the cell count.
  size_t index = 0;
  while (index < count && !(bytes[index] >= '1' && bytes[index] <= '9')) index += 1;
  unsigned cells = 0;
  // Stops once the value passes the maximum, so a long run of digits can't overflow and ends up as
  // 0. "VarioConnect 24" goes through 2 to 24.
  while (index < count && bytes[index] >= '0' && bytes[index] <= '9' && cells <= MAXIMUM_CELL_COUNT) {
    cells = cells * 10 + (bytes[index++] - '0');
  }
  return isValidCellCount(cells) ? cells : 0;
}

// The precision limits the text to 8 bytes, so no terminator is needed.
void logSerialNumber(const unsigned char *bytes, size_t count) {
  logPrintf(LOG_INFO, "%s: %.*s", "Baum Serial Number", static_cast<int>(std::min<size_t>(count, 8)), bytes);
}

}  // namespace baum
