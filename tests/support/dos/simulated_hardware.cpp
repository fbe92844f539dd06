// The machine primitives of the DOS layer, carried out on the current simulated PC.
#include "core/dos/hardware.h"
#include "tests/support/dos/simulated_pc.h"

namespace dos {

// Passes no accessor, so the trace records the access as the program's own and not the BIOS's.
uint8_t portIn(uint16_t port) { return currentPc().bus().in(port); }

void portOut(uint16_t port, uint8_t value) { currentPc().bus().out(port, value); }

bool simulateRealModeInterrupt(uint8_t interrupt, RealModeRegisters *registers) {
  return currentPc().callInterrupt(interrupt, *registers);
}

void fpuSave(FpuState *state) {
  // The state must be copied out before the FPU is reinitialised, or the caller would save the
  // fresh state instead of its own.
  FpuState &fpu = currentPc().fpu();
  *state = fpu;
  reinitializeFpu(fpu);
}

void fpuRestore(const FpuState *state) { currentPc().fpu() = *state; }

uint16_t currentCodeSelector() { return currentPc().codeSelector(); }

uint8_t readConventionalByte(uint32_t linear) { return currentPc().memory().readByte(linear); }

uint16_t readConventionalWord(uint32_t linear) { return currentPc().memory().readWord(linear); }

void writeConventionalByte(uint32_t linear, uint8_t value) { currentPc().memory().writeByte(linear, value); }

// Returns whether interrupts were on before, so that in nested use only the caller that got true
// turns them on again.
bool disableInterrupts() {
  SimulatedPc &pc = currentPc();
  bool wereEnabled = pc.interruptsEnabled();
  pc.setInterruptsEnabled(false);
  return wereEnabled;
}

void enableInterrupts() { currentPc().setInterruptsEnabled(true); }

}  // namespace dos
