/*
 * Issues DOS calls by filling a register record, raising the DOS interrupt in real mode through
 * callDos and reading the reply from the same record. Each public function adds the registers its
 * call needs. getTrueName also passes text through the fixed transfer buffer, so its calls must
 * not overlap.
 */
#include "core/dos/dos_services.h"

#include <cstring>

#include "core/dos/hardware.h"

namespace dos {
namespace {

// The function number goes in AH: 0x51 makes eax 0x5100, with the other registers zero.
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
  // Function 0x66 takes a subfunction in AL, so the whole of AX is set at once.
  setLowWord(registers.eax, 0x6601);
  callDos(registers);
  return lowWord(registers.ebx);
}

bool getTrueName(const char *path, std::string &trueName) {
  // The name goes in at the start of the transfer buffer and comes back
  // behind it; DOS names are at most 128 bytes.
  constexpr unsigned nameSize = 128;
  const uint32_t buffer = makeLinearAddress(transferBufferSegment, 0);
  size_t length = std::strlen(path);
  // At most 127 characters fit with the terminator, which the copy below includes; the reply
  // starts at 0x9F080.
  if (length >= nameSize) return false;
  for (size_t index = 0; index <= length; index += 1) writeConventionalByte(buffer + index, uint8_t(path[index]));

  RealModeRegisters registers = dosFunction(0x60);
  registers.ds = transferBufferSegment;
  setLowWord(registers.esi, 0);
  registers.es = transferBufferSegment;
  setLowWord(registers.edi, nameSize);
  callDos(registers);
  if (registers.flags & carryFlag) return false;

  trueName.clear();
  // The bound ends the copy even when no terminator comes back.
  for (unsigned index = 0; index < nameSize; index += 1) {
    char character = char(readConventionalByte(buffer + nameSize + index));
    if (!character) break;
    trueName += character;
  }
  return true;
}

}  // namespace dos
