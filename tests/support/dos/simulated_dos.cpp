// The simulated DOS's INT 21h: the functions the platform layer calls.
#include "tests/support/dos/simulated_pc.h"

namespace dos {
namespace {

void fail(RealModeRegisters &registers, uint16_t error) {
  setLowWord(registers.eax, error);
  registers.flags |= carryFlag;
}

constexpr uint16_t invalidFunction = 0x0001;
constexpr uint16_t fileNotFound = 0x0002;  // what DOS gives when no code-page table is loaded

}  // namespace

void serveDosInterrupt(SimulatedPc &pc, RealModeRegisters &registers) {
  SimulatedDosState &state = pc.dosState();
  switch (highByte(registers.eax)) {
    case 0x1A:
      state.dta = {registers.ds, lowWord(registers.edx)};
      break;
    case 0x2F:
      registers.es = state.dta.segment;
      setLowWord(registers.ebx, state.dta.offset);
      break;
    case 0x50:
      state.currentPsp = lowWord(registers.ebx);
      break;
    case 0x51:
      setLowWord(registers.ebx, state.currentPsp);
      break;
    case 0x66:
      if (lowByte(registers.eax) != 0x01) {
        fail(registers, invalidFunction);
      } else if (state.codePageQueryFails) {
        fail(registers, fileNotFound);
      } else {
        setLowWord(registers.ebx, state.activeCodePage);
        setLowWord(registers.edx, state.systemCodePage);
        registers.flags &= ~carryFlag;
      }
      break;
    default:
      fail(registers, invalidFunction);
      break;
  }
}

}  // namespace dos
