#include "tests/support/dos/simulated_pc.h"

namespace dos {
namespace {

SimulatedPc *installedPc = nullptr;

}  // namespace

SimulatedPc::SimulatedPc() { reset(); }

SimulatedPc::~SimulatedPc() {
  if (installedPc == this) installedPc = nullptr;
}

void SimulatedPc::reset() {
  bus_.detachAll();
  addedDevices_.clear();
  bus_.clearTrace();

  pit_.reset();
  speakerGate_.reset();
  for (UartDevice &uart : uarts_) uart.reset();
  bus_.attach(PitDevice::basePort, PitDevice::portCount, pit_);
  bus_.attach(SpeakerGateDevice::port, 1, speakerGate_);
  for (UartDevice &uart : uarts_) bus_.attach(uart.base(), UartDevice::portCount, uart);

  // The BIOS leaves channel 0 running as the 18.2 Hz system tick: square
  // wave, low then high byte, the full count of 65536.
  pit_.writePort(0x43, 0x36);
  pit_.writePort(0x40, 0x00);
  pit_.writePort(0x40, 0x00);
  pit_.advance(1);

  fpu_ = {};
  reinitializeFpu(fpu_);
  dosState_ = {};
  codeSelector_ = simulatedCodeSelector;
  setInterruptsEnabled(true);

  services_.fill({});
  services_[0x21] = serveDosInterrupt;
  services_[0x14] = serveBiosSerial;
  interruptLog_.clear();

  layOutMemory();
}

void SimulatedPc::layOutMemory() {
  memory_.clear();
  for (unsigned index = 0; index < uartCount; index += 1) {
    memory_.writeWord(biosSerialPortTable + 2 * index, uarts_[index].base());
  }

  // The program's PSP: INT 20h at its start, the end of its memory, its
  // environment, and an empty command tail. The environment block is empty.
  uint32_t psp = simulatedProgramPsp * 16u;
  memory_.writeByte(psp + 0x00, 0xCD);
  memory_.writeByte(psp + 0x01, 0x20);
  memory_.writeWord(psp + 0x02, simulatedMemoryTop);
  memory_.writeWord(psp + 0x2C, simulatedEnvironmentSegment);
  memory_.writeByte(psp + 0x80, 0x00);
  memory_.writeByte(psp + 0x81, 0x0D);
}

void SimulatedPc::setInterruptService(uint8_t interrupt, InterruptService service) {
  services_[interrupt] = std::move(service);
}

bool SimulatedPc::callInterrupt(uint8_t interrupt, RealModeRegisters &registers) {
  InterruptCall call{interrupt, registers, registers, false};
  // Copied, so that a service may replace itself while it runs.
  if (InterruptService service = services_[interrupt]) {
    service(*this, registers);
    call.exit = registers;
    call.answered = true;
  }
  interruptLog_.push_back(call);
  return call.answered;
}

SimulatedPc &currentPc() {
  if (installedPc) return *installedPc;
  static SimulatedPc ownPc;
  return ownPc;
}

CurrentPcScope::CurrentPcScope(SimulatedPc &pc) : previous_(installedPc) { installedPc = &pc; }

CurrentPcScope::~CurrentPcScope() { installedPc = previous_; }

}  // namespace dos
