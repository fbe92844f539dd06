#pragma once
// HID boot-protocol keyboard reports from displays with a PC keyboard: each
// report is compared with the previous one, and the keys released and
// pressed go to the command queue as PC scan codes (PASSXT commands).
#include <cstddef>
#include <cstdint>

constexpr size_t KEYBOARD_REPORT_SIZE = 8;

// Byte 0 the modifier bits, byte 1 reserved, bytes 2 to 7 up to six key
// usages, ended early by 0.
struct KeyboardReport {
  unsigned char modifiers;
  unsigned char reserved;
  unsigned char keys[6];
};
static_assert(sizeof(KeyboardReport) == KEYBOARD_REPORT_SIZE);

// One row of the usage table: the key's code in each PC scan-code set, with
// its escape byte (0xE0 or 0xE1) in the high byte; 0 where the usage has no
// key in that set.
struct HidUsageScanCodes {
  uint16_t set1;
};

// Usages 0 to 231 of the keyboard page.
constexpr unsigned HID_USAGE_COUNT = 0xE8;
extern const HidUsageScanCodes hidUsageTable[HID_USAGE_COUNT];

void clearKeyboardReport(KeyboardReport *report);

// Queues the releases, then the presses; the stored report becomes the new one.
void enqueueKeyboardReportChanges(KeyboardReport *stored, const KeyboardReport *report);

// 1, or 0 when queueing failed; usages with no set 1 code are ignored.
int enqueueHidUsage(unsigned char usage, int press);

// queueCommand(PASSXT | byte).
int enqueueXtScanCode(unsigned char byte);
