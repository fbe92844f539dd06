#pragma once
// What tells one program's context from another's when the resident task and
// the interrupted program take turns: the FPU, the DTA and the PSP.
#include <cstdint>

#include "core/dos/addresses.h"
#include "core/dos/fpu_state.h"

namespace dos {

struct ProcessState {
  FpuState fpu;
  FarPointer dta;
  uint16_t psp;
};

// Saving leaves the FPU reinitialised for whoever runs next.
void saveProcessState(ProcessState *state);
void restoreProcessState(const ProcessState *state);

}  // namespace dos
