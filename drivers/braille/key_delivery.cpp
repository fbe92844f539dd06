// Key events from displays to the caller's hook and the key table.
#include "drivers/braille/key_delivery.h"

#include <vector>

#include "core/log.h"
#include "tables/commands/command_queue.h"
#include "tables/key/key_events.h"
#include "tables/preferences/preferences.h"

// The various key reports are broken down into single presses and releases that pass through one
// function. It offers an event to the display's raw-key hook first and, when the hook does not
// take it, applies it to the active key table. False means that neither was there to take the
// event, and the mask and chord senders stop at that point. Displays that report key state rather
// than events are compared with the stored state, and only the differences are sent.
bool deliverKeyEvent(BrailleDisplay *display, unsigned char group, unsigned char number, int press) {
  if (const BrailleRawKeyHandler *handler = display->rawKeyHandler) {
    if (handler->handleKeyEvent && handler->handleKeyEvent(display, group, number, press != 0)) return true;
  }
  if (!display->activeKeyTable) return false;

  // The hook above sees the display's own numbers; only the key table gets rotated ones. Group and
  // number are local copies, so the caller's values stay as they were.
  if (prefs.brailleDisplayOrientation == BRAILLE_DISPLAY_ORIENTATION_ROTATED && display->rotateKey) {
    display->rotateKey(display, &group, &number);
  }
  applyKeyEvent(display->activeKeyTable, static_cast<unsigned char>(currentKeyContext()), group, number, press != 0);
  return true;
}

bool deliverKeyStroke(BrailleDisplay *display, unsigned char group, unsigned char number) {
  return deliverKeyEvent(display, group, number, 1) && deliverKeyEvent(display, group, number, 0);
}

// Bit n stands for key firstNumber + n: mask 0x05 with firstNumber 8 sends keys 8 and 10.
bool deliverKeyMaskEvents(BrailleDisplay *display, unsigned mask, unsigned char group, unsigned char firstNumber,
                          int press) {
  unsigned char number = firstNumber;
  for (; mask; mask >>= 1, number += 1) {
    if ((mask & 1) && !deliverKeyEvent(display, group, number, press)) return false;
  }
  return true;
}

bool deliverKeyChord(BrailleDisplay *display, unsigned mask, unsigned char group, unsigned char firstNumber) {
  std::vector<unsigned char> pressed;
  unsigned char number = firstNumber;
  for (; mask; mask >>= 1, number += 1) {
    if (!(mask & 1)) continue;
    if (!deliverKeyEvent(display, group, number, 1)) return false;
    pressed.push_back(number);
  }
  // Releases run backwards, so the last key pressed is the first let go: 8, 10 down, then 10, 8
  // up.
  for (auto key = pressed.rbegin(); key != pressed.rend(); ++key) {
    if (!deliverKeyEvent(display, group, *key, 0)) return false;
  }
  return true;
}

// Releases go out as they are found, while presses wait until the releases are done and then run
// from highest to lowest. With firstNumber 0, stored 0x03 and new 0x0C, keys 0 and 1 are released,
// then 3 and 2 pressed.
bool deliverKeyMaskChanges(BrailleDisplay *display, unsigned newMask, unsigned *storedMask, unsigned char group,
                           unsigned char firstNumber) {
  std::vector<unsigned char> presses;
  unsigned char number = firstNumber;
  for (unsigned bit = 1; bit && *storedMask != newMask; bit <<= 1, number += 1) {
    if ((newMask & bit) && !(*storedMask & bit)) {
      *storedMask |= bit;
      presses.push_back(number);
    } else if (!(newMask & bit) && (*storedMask & bit)) {
      *storedMask &= ~bit;
      if (!deliverKeyEvent(display, group, number, 0)) return false;
    }
  }
  for (auto key = presses.rbegin(); key != presses.rend(); ++key) {
    if (!deliverKeyEvent(display, group, *key, 1)) return false;
  }
  return true;
}

bool deliverKeyBitChanges(BrailleDisplay *display, unsigned keyCount, const unsigned char *newBits,
                          unsigned char *storedBits, unsigned char group) {
  for (unsigned first = 0; first < keyCount; first += 8) {
    const unsigned byte = first / 8;
    const unsigned keys = keyCount - first < 8 ? keyCount - first : 8;
    // For 12 keys the second byte holds 4, giving 0x0F; bits past the last key are neither
    // compared nor changed.
    const unsigned usedBits = (1U << keys) - 1;
    unsigned stored = storedBits[byte] & usedBits;
    const unsigned wanted = newBits[byte] & usedBits;
    if (stored == wanted) continue;
    deliverKeyMaskChanges(display, wanted, &stored, group, static_cast<unsigned char>(first));
    storedBits[byte] = static_cast<unsigned char>((storedBits[byte] & ~usedBits) | stored);
  }
  return true;
}

bool deliverXtScanCode(BrailleDisplay *display, unsigned char code, unsigned char escape, unsigned char group,
                       unsigned char groupE0, unsigned char groupE1) {
  switch (escape) {
    case 0x00:
      break;
    case 0xE0:
      group = groupE0;
      break;
    case 0xE1:
      group = groupE1;
      break;
    default:
      logPrintf(LOG_WARNING, "unsupported XT scan code: %02X %02X", escape, code);
      return false;
  }
  return deliverKeyStroke(display, group, code);
}

namespace {

struct GroupMask {
  unsigned char group;
  unsigned mask;
};

bool addKeyNumber(const KeyNameEntry *entry, void *data) {
  auto *mask = static_cast<GroupMask *>(data);
  // Numbers 32 apart share a bit: 1 and 33 both set bit 1.
  if (entry && entry->group == mask->group) mask->mask |= 1U << (entry->number % 32);
  return true;
}

}  // namespace

unsigned keyGroupNumberMask(KeyNameList keyNames, unsigned char group) {
  GroupMask mask = {group, 0};
  visitKeyNames(keyNames, addKeyNumber, &mask);
  return mask.mask;
}
