#pragma once
// The simulated PC that the DOS layer runs on in this build: the port bus with
// its devices (timer, speaker gate, COM1 and COM2), conventional memory with
// the BIOS data area, the PSP and the DOS flags, the FPU, and the real-mode
// interrupt services (INT 21h and INT 14h). Tests make a fresh machine and
// install it as the current one, or reset the current one, between cases.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/dos/addresses.h"
#include "core/dos/fpu_state.h"
#include "core/dos/real_mode_registers.h"
#include "tests/support/dos/device_pit.h"
#include "tests/support/dos/device_speaker_gate.h"
#include "tests/support/dos/device_uart.h"
#include "tests/support/dos/port_bus.h"
#include "tests/support/dos/simulated_memory.h"

namespace dos {

// Where the simulated DOS keeps things. The swappable data area starts with
// the critical-error flag, and the InDOS flag is the byte after it.
constexpr uint16_t simulatedDosDataSegment = 0x0070;
constexpr uint32_t simulatedCriticalErrorFlag = simulatedDosDataSegment * 16u;
constexpr uint32_t simulatedInDosFlag = simulatedCriticalErrorFlag + 1;
constexpr uint16_t simulatedEnvironmentSegment = 0x0FF0;
constexpr uint16_t simulatedProgramPsp = 0x1000;
constexpr uint16_t simulatedMemoryTop = 0xA000;
constexpr uint16_t simulatedCodeSelector = 0x00A7;
constexpr uint16_t simulatedCodePage = 437;

constexpr uint16_t com1Base = 0x3F8;
constexpr uint16_t com2Base = 0x2F8;

// DOS's own state as the INT 21h service sees it.
struct SimulatedDosState {
  uint16_t currentPsp = simulatedProgramPsp;
  FarPointer dta = {simulatedProgramPsp, 0x0080};
  uint16_t activeCodePage = simulatedCodePage;
  uint16_t systemCodePage = simulatedCodePage;
  // Makes the code-page query fail (carry set, BX left alone).
  bool codePageQueryFails = false;
  // The true-name call (AH=60h) makes a name absolute against this directory
  // of the host (the working directory when empty), then upper-cases it.
  std::string workingDirectory;
};

struct InterruptCall {
  uint8_t interrupt;
  RealModeRegisters entry;
  RealModeRegisters exit;
  bool answered;
};

class SimulatedPc {
 public:
  using InterruptService = std::function<void(SimulatedPc &, RealModeRegisters &)>;
  static constexpr unsigned uartCount = 2;

  SimulatedPc();
  SimulatedPc(const SimulatedPc &) = delete;
  SimulatedPc &operator=(const SimulatedPc &) = delete;
  ~SimulatedPc();

  // Back to the state after the BIOS and DOS have started the program: added
  // devices and services removed, traces and logs empty.
  void reset();

  PortBus &bus() { return bus_; }
  ConventionalMemory &memory() { return memory_; }
  PitDevice &pit() { return pit_; }
  SpeakerGateDevice &speakerGate() { return speakerGate_; }
  // 0 is COM1.
  UartDevice &uart(unsigned index) { return uarts_.at(index); }
  FpuState &fpu() { return fpu_; }
  SimulatedDosState &dosState() { return dosState_; }
  uint16_t codeSelector() const { return codeSelector_; }
  // The CPU's interrupt flag: set after a reset.
  bool interruptsEnabled() const { return interruptsEnabled_; }
  void setInterruptsEnabled(bool enabled) {
    interruptsEnabled_ = enabled;
    bus_.setInterruptsDisabled(!enabled);
  }

  // A device of a later piece (a latch, a parallel port), owned by the
  // machine until the next reset. Throws when the ports are already taken.
  template <class Device, class... Arguments>
  Device &addDevice(uint16_t base, unsigned count, Arguments &&...arguments) {
    auto device = std::make_unique<Device>(std::forward<Arguments>(arguments)...);
    if (!bus_.attach(base, count, *device)) throw std::logic_error("simulated PC: ports already taken");
    Device &added = *device;
    addedDevices_.push_back(std::move(device));
    return added;
  }

  // Moves time on by timer clocks (1193180 a second).
  void advanceClock(uint64_t clocks) { pit_.advance(clocks); }

  void setInterruptService(uint8_t interrupt, InterruptService service);
  // False, leaving the registers as they are, when no service answers.
  bool callInterrupt(uint8_t interrupt, RealModeRegisters &registers);
  const std::vector<InterruptCall> &interruptLog() const { return interruptLog_; }
  void clearInterruptLog() { interruptLog_.clear(); }

 private:
  void layOutMemory();

  PortBus bus_;
  ConventionalMemory memory_;
  PitDevice pit_;
  SpeakerGateDevice speakerGate_{pit_};
  std::array<UartDevice, uartCount> uarts_{UartDevice(com1Base), UartDevice(com2Base)};
  std::vector<std::unique_ptr<PortDevice>> addedDevices_;
  FpuState fpu_{};
  SimulatedDosState dosState_;
  uint16_t codeSelector_ = simulatedCodeSelector;
  bool interruptsEnabled_ = true;
  std::array<InterruptService, 256> services_;
  std::vector<InterruptCall> interruptLog_;
};

// The machine the DOS layer talks to: the one last installed, else a machine
// of its own.
SimulatedPc &currentPc();

// Installs a machine as the current one for the scope's life.
class CurrentPcScope {
 public:
  explicit CurrentPcScope(SimulatedPc &pc);
  ~CurrentPcScope();
  CurrentPcScope(const CurrentPcScope &) = delete;
  CurrentPcScope &operator=(const CurrentPcScope &) = delete;

 private:
  SimulatedPc *previous_;
};

// The default interrupt services.
void serveDosInterrupt(SimulatedPc &pc, RealModeRegisters &registers);
void serveBiosSerial(SimulatedPc &pc, RealModeRegisters &registers);

}  // namespace dos
