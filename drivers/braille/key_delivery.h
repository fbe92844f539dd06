#pragma once
// Turning what a display reports about its keys (one key, a mask of keys,
// an array of key bits, an XT scan code) into single press and release
// events, each offered to the caller's raw-key hook and then applied to the
// display's key table. Each gives true when every event it sent was taken.
#include "drivers/braille/braille_display.h"

bool deliverKeyEvent(BrailleDisplay *display, unsigned char group, unsigned char number, int press);
bool deliverKeyStroke(BrailleDisplay *display, unsigned char group, unsigned char number);
bool deliverKeyMaskEvents(BrailleDisplay *display, unsigned mask, unsigned char group, unsigned char firstNumber,
                          int press);
bool deliverKeyChord(BrailleDisplay *display, unsigned mask, unsigned char group, unsigned char firstNumber);
bool deliverKeyMaskChanges(BrailleDisplay *display, unsigned newMask, unsigned *storedMask, unsigned char group,
                           unsigned char firstNumber);
bool deliverKeyBitChanges(BrailleDisplay *display, unsigned keyCount, const unsigned char *newBits,
                          unsigned char *storedBits, unsigned char group);
bool deliverXtScanCode(BrailleDisplay *display, unsigned char code, unsigned char escape, unsigned char group,
                       unsigned char groupE0, unsigned char groupE1);

// Bit n set for every key number n (mod 32) that the list defines in the group.
unsigned keyGroupNumberMask(KeyNameList keyNames, unsigned char group);
