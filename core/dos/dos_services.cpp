#include "core/dos/dos_services.h"

#include "core/dos/hardware.h"

namespace dos {
namespace {

RealModeRegisters dosFunction(uint8_t function) {
  RealModeRegisters registers{};
  setHighByte(registers.eax, function);
  return registers;
}

void callDos(RealModeRegisters &registers) { simulateRealModeInterrupt(dosInterrupt, &registers); }

}  // namespace

uint16_t getPsp() {
  RealModeRegisters registers = dosFunction(0x51);
  callDos(registers);
  return lowWord(registers.ebx);
}

void setPsp(uint16_t segment) {
  RealModeRegisters registers = dosFunction(0x50);
  setLowWord(registers.ebx, segment);
  callDos(registers);
}

void getDta(FarPointer *dta) {
  RealModeRegisters registers = dosFunction(0x2F);
  callDos(registers);
  dta->segment = registers.es;
  dta->offset = lowWord(registers.ebx);
}

void setDta(const FarPointer *dta) {
  RealModeRegisters registers = dosFunction(0x1A);
  registers.ds = dta->segment;
  setLowWord(registers.edx, dta->offset);
  callDos(registers);
}

uint16_t getGlobalCodePage() {
  RealModeRegisters registers{};
  setLowWord(registers.eax, 0x6601);
  callDos(registers);
  return lowWord(registers.ebx);
}

}  // namespace dos
