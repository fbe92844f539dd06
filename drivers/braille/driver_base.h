#pragma once
// Services every braille driver shares: the log lines for packets and input
// problems, the wait for output in transit, the offline and online
// transitions, change detection for cells, text and cursor, and the
// renderers of numbers in status cells.
#include <cstddef>

#include "core/character.h"
#include "drivers/braille/braille_display.h"

void logUnsupportedDevice(const char *identifier);

void logOutputPacket(const void *bytes, size_t count);
void logInputPacket(const void *bytes, size_t count);
void logInputProblem(const char *problem, const void *bytes, size_t count);

void logIgnoredByte(unsigned char byte);
void logDiscardedByte(unsigned char byte);
void logUnknownPacket(unsigned char byte);
void logPartialPacket(const void *bytes, size_t count);
void logTruncatedPacket(const void *bytes, size_t count);
void logShortPacket(const void *bytes, size_t count);
void logUnexpectedPacket(const void *bytes, size_t count);
void logCorruptPacket(const void *bytes, size_t count);
void logDiscardedBytes(const void *bytes, size_t count);

// Waits writeDelay + 1 ms, at least minimum, and clears writeDelay.
void waitForDisplayOutput(BrailleDisplay *display, int minimum);

// Each acts once per transition and raises its report.
void markDisplayOffline(BrailleDisplay *display);
void markDisplayOnline(BrailleDisplay *display);

// True when the new cells differ from the stored ones (or force was set,
// which is then cleared); the changed range goes to from and to (end
// exclusive) when they are given, and is copied into stored.
bool storeCellsIfChanged(unsigned char *stored, const unsigned char *cells, size_t count, unsigned *from, unsigned *to,
                         unsigned char *force);
bool storeTextIfChanged(Character *stored, const Character *characters, size_t count, unsigned *from, unsigned *to,
                        unsigned char *force);
bool storeCursorIfChanged(int *stored, int cursor, unsigned char *force);

// Moves a pattern from the upper four dots to the lower four.
unsigned char lowerDigitDots(unsigned char pattern);
unsigned char renderTwoDigitCell(unsigned number);
unsigned char renderTwoBrailleDigitCell(unsigned number);
unsigned char renderRotatedTwoDigitCell(unsigned number);
unsigned char renderDigitFlagCell(unsigned number, int flag);
unsigned char renderBrailleDigitFlagCell(unsigned number, int flag);
unsigned char renderRotatedDigitFlagCell(unsigned number, int flag);
