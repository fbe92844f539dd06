// The simulated DOS's INT 21h: the functions the platform layer calls.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "tests/support/dos/simulated_pc.h"

namespace dos {
namespace {

// Leaves the error code in AX and sets carry, by which DOS reports failure. Nothing clears carry
// beforehand, so a function that succeeds after being entered with carry set has to clear it
// itself.
void fail(RealModeRegisters &registers, uint16_t error) {
  setLowWord(registers.eax, error);
  registers.flags |= carryFlag;
}

constexpr uint16_t invalidFunction = 0x0001;
constexpr uint16_t fileNotFound = 0x0002;  // what DOS gives when no code-page table is loaded
constexpr uint16_t pathNotFound = 0x0003;

// DOS names are at most 128 bytes with the terminator.
constexpr size_t pathSize = 128;

// Only the low 16 bits of the offset count, so whatever a caller leaves in the upper half of ESI
// or EDI is dropped: 0x1000:0x0080 gives 0x10080.
uint32_t linear(uint16_t segment, uint32_t offset) { return segment * 16u + (offset & 0xFFFF); }

// AH=60h: DS:SI names a file, ES:DI receives its canonical name.
void canonicalizeName(SimulatedPc &pc, RealModeRegisters &registers) {
  std::string name;
  uint32_t from = linear(registers.ds, registers.esi);
  for (size_t index = 0;; index += 1) {
    // Tested before the read, so a name without a terminator in its first 128 bytes fails here;
    // the longest name accepted has 127 characters.
    if (index == pathSize) return fail(registers, pathNotFound);
    char character = char(pc.memory().readByte(from + index));
    if (!character) break;
    name += character;
  }
  if (name.empty()) return fail(registers, pathNotFound);

  namespace fs = std::filesystem;
  const std::string &directory = pc.dosState().workingDirectory;
  fs::path path = name;
  if (path.is_relative()) path = (directory.empty() ? fs::current_path() : fs::path(directory)) / path;
  // Purely textual: the file need not exist and symbolic links are not followed, so "/a/b/../c"
  // becomes "/a/c".
  std::string canonical = path.lexically_normal().string();
  std::transform(canonical.begin(), canonical.end(), canonical.begin(),
                 [](unsigned char character) { return char(std::toupper(character)); });
  // Checked again because a short relative name may have grown. Nothing has been written yet, so a
  // failure leaves the caller's buffer as it was.
  if (canonical.size() >= pathSize) return fail(registers, pathNotFound);

  uint32_t to = linear(registers.es, registers.edi);
  // The bound includes size() itself, and that last round writes the terminator.
  for (size_t index = 0; index <= canonical.size(); index += 1) {
    pc.memory().writeByte(to + index, index < canonical.size() ? uint8_t(canonical[index]) : 0);
  }
  registers.flags &= ~carryFlag;
}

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
    case 0x60:
      canonicalizeName(pc, registers);
      break;
    case 0x66:
      // AL selects the subfunction, and only 01h, the query, is served.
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
