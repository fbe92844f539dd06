// Turning the difference between two keyboard reports into PC scan codes on
// the command queue.
#include "tables/reports/keyboard_report.h"

#include <bitset>
#include <cstring>
#include <vector>

#include "tables/commands/command_codes.h"
#include "tables/commands/command_queue.h"

namespace {

// The modifier usages, by bit of the report's first byte.
constexpr unsigned char modifierUsages[8] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7};

// The usage of every set modifier bit from bit 0 up, then the keys up to
// the first 0.
std::vector<unsigned char> reportKeys(const KeyboardReport *report) {
  std::vector<unsigned char> keys;
  for (unsigned bit = 0; bit < 8; bit += 1) {
    if (report->modifiers & (1U << bit)) keys.push_back(modifierUsages[bit]);
  }
  for (unsigned char key : report->keys) {
    if (!key) break;
    keys.push_back(key);
  }
  return keys;
}

}  // namespace

void clearKeyboardReport(KeyboardReport *report) { std::memset(report, 0, sizeof(*report)); }

int enqueueXtScanCode(unsigned char byte) { return queueCommand(CMD_PASSXT | byte); }

int enqueueHidUsage(unsigned char usage, int press) {
  if (usage >= HID_USAGE_COUNT) return 1;
  const uint16_t code = hidUsageTable[usage].set1;
  if (!code) return 1;

  const unsigned char escape = code >> 8;
  unsigned char byte = code & 0xFF;
  if (!press) {
    // Such a code has no release form.
    if (byte & 0x80) return 1;
    byte |= 0x80;
  }
  if (escape && !enqueueXtScanCode(escape)) return 0;
  return enqueueXtScanCode(byte);
}

void enqueueKeyboardReportChanges(KeyboardReport *stored, const KeyboardReport *report) {
  const std::vector<unsigned char> oldKeys = reportKeys(stored);
  const std::vector<unsigned char> newKeys = reportKeys(report);

  std::bitset<0X100> pending;
  for (unsigned char key : newKeys) pending.set(key);

  for (unsigned char key : oldKeys) {
    if (pending.test(key)) {
      pending.reset(key);
    } else {
      enqueueHidUsage(key, 0);
    }
  }
  for (unsigned char key : newKeys) {
    if (pending.test(key)) enqueueHidUsage(key, 1);
  }

  *stored = *report;
}
