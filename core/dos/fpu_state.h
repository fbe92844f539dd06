#pragma once
// The 108-byte image that FNSAVE stores and FRSTOR loads.
#include <cstdint>

namespace dos {

struct FpuState {
  uint16_t controlWord;
  uint16_t unused1;
  uint16_t statusWord;
  uint16_t unused2;
  uint16_t tagWord;
  uint16_t unused3;
  uint32_t instructionOffset;
  uint16_t instructionSelector;
  uint16_t opcode;
  uint32_t operandOffset;
  uint16_t operandSelector;
  uint16_t unused4;
  uint8_t registers[8][10];

  bool operator==(const FpuState &) const = default;
};
static_assert(sizeof(FpuState) == 108);

// The state FNINIT leaves: all exceptions masked, 64-bit precision, every register empty.
constexpr uint16_t fpuInitialControlWord = 0x037F;
constexpr uint16_t fpuInitialTagWord = 0xFFFF;

// What FNINIT does to the state; the register contents stay, tagged empty.
inline void reinitializeFpu(FpuState &state) {
  state.controlWord = fpuInitialControlWord;
  state.statusWord = 0;
  state.tagWord = fpuInitialTagWord;
  state.instructionOffset = 0;
  state.instructionSelector = 0;
  state.opcode = 0;
  state.operandOffset = 0;
  state.operandSelector = 0;
}

}  // namespace dos
