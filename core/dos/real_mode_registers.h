#pragma once
// The register record of a real-mode interrupt call made through the DOS
// extender: DOS and the BIOS are reached only through it.
#include <cstdint>

namespace dos {

struct RealModeRegisters {
  uint32_t edi;
  uint32_t esi;
  uint32_t ebp;
  uint32_t reserved;
  uint32_t ebx;
  uint32_t edx;
  uint32_t ecx;
  uint32_t eax;
  uint16_t flags;
  uint16_t es;
  uint16_t ds;
  uint16_t fs;
  uint16_t gs;
  uint16_t ip;
  uint16_t cs;
  uint16_t sp;
  uint16_t ss;

  bool operator==(const RealModeRegisters &) const = default;
};

constexpr uint16_t carryFlag = 0x0001;

// AL/AH are the low bytes of eax, BX the low word of ebx, and so on.
constexpr uint8_t lowByte(uint32_t reg) { return reg & 0xFF; }
constexpr uint8_t highByte(uint32_t reg) { return (reg >> 8) & 0xFF; }
constexpr uint16_t lowWord(uint32_t reg) { return reg & 0xFFFF; }
constexpr void setLowByte(uint32_t &reg, uint8_t value) { reg = (reg & ~0xFFu) | value; }
constexpr void setHighByte(uint32_t &reg, uint8_t value) { reg = (reg & ~0xFF00u) | (uint32_t(value) << 8); }
constexpr void setLowWord(uint32_t &reg, uint16_t value) { reg = (reg & ~0xFFFFu) | value; }

}  // namespace dos
