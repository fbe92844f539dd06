/*
 * Copies the FPU image, DTA and PSP between the machine and a ProcessState, which must be saved
 * before it is restored.
 */
#include "core/dos/process_state.h"

#include "core/dos/dos_services.h"
#include "core/dos/hardware.h"

namespace dos {

void saveProcessState(ProcessState *state) {
  fpuSave(&state->fpu);
  getDta(&state->dta);
  state->psp = getPsp();
}

void restoreProcessState(const ProcessState *state) {
  fpuRestore(&state->fpu);
  setDta(&state->dta);
  setPsp(state->psp);
}

}  // namespace dos
