#pragma once
// The machine primitives the DOS layer stands on: port IN/OUT, the extender's
// real-mode interrupt call, FNSAVE/FRSTOR, the code segment register, the interrupt flag
// and conventional memory. Nothing else in the layer touches the machine, so
// these few functions are all that a build for real hardware replaces; this
// build runs them on the simulated PC.
#include <cstdint>

#include "core/dos/fpu_state.h"
#include "core/dos/real_mode_registers.h"

namespace dos {

uint8_t portIn(uint16_t port);
void portOut(uint16_t port, uint8_t value);

// Simulates a real-mode INT: the registers go in and come back changed.
// False when no service answers the interrupt.
bool simulateRealModeInterrupt(uint8_t interrupt, RealModeRegisters *registers);

// FNSAVE: stores the FPU state and reinitialises the FPU.
void fpuSave(FpuState *state);
// FRSTOR.
void fpuRestore(const FpuState *state);

uint16_t currentCodeSelector();

// Conventional memory (the first MiB) by linear address.
uint8_t readConventionalByte(uint32_t linear);
uint16_t readConventionalWord(uint32_t linear);
void writeConventionalByte(uint32_t linear, uint8_t value);

// CLI: returns whether interrupts were enabled before. STI.
bool disableInterrupts();
void enableInterrupts();

}  // namespace dos
