#pragma once
// The simulated PC's I/O port space. Devices claim port ranges; every IN and
// OUT, claimed or not, is recorded in a trace that tests read.
#include <cstdint>
#include <string>
#include <vector>

namespace dos {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  // The port is the absolute port number, not an offset into the range.
  virtual uint8_t readPort(uint16_t port) = 0;
  virtual void writePort(uint16_t port, uint8_t value) = 0;
};

enum class PortDirection : uint8_t { in, out };

// Who made the access: the program itself, or the simulated BIOS on its behalf.
enum class PortAccessor : uint8_t { program, bios };

struct PortAccess {
  PortDirection direction;
  uint16_t port;
  uint8_t value;
  PortAccessor accessor = PortAccessor::program;
  // Made while the CPU's interrupt flag was clear.
  bool interruptsDisabled = false;

  bool operator==(const PortAccess &) const = default;
};

// "OUT 0x43 0xD2", "IN 0x40 0x34" (with " (BIOS)" for the BIOS's accesses,
// " (CLI)" for those made with interrupts disabled).
std::string describePortAccess(const PortAccess &access);

class PortBus {
 public:
  // What an IN from a port that no device claims reads.
  static constexpr uint8_t floatingValue = 0xFF;

  // False, claiming nothing, when the range is empty, runs past port 0xFFFF or
  // overlaps a claimed range. The bus does not own the device.
  bool attach(uint16_t base, unsigned count, PortDevice &device);
  void detach(const PortDevice &device);
  void detachAll();
  PortDevice *deviceAt(uint16_t port) const;

  uint8_t in(uint16_t port, PortAccessor accessor = PortAccessor::program);
  void out(uint16_t port, uint8_t value, PortAccessor accessor = PortAccessor::program);

  const std::vector<PortAccess> &trace() const { return trace_; }
  // The trace without the BIOS's accesses.
  std::vector<PortAccess> programTrace() const;
  void clearTrace() { trace_.clear(); }
  // The machine tells the bus when its interrupt flag changes, for the trace.
  void setInterruptsDisabled(bool disabled) { interruptsDisabled_ = disabled; }

 private:
  struct Range {
    uint16_t base;
    unsigned count;
    PortDevice *device;
  };
  std::vector<Range> ranges_;
  std::vector<PortAccess> trace_;
  bool interruptsDisabled_ = false;
};

}  // namespace dos
