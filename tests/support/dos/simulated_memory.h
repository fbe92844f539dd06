#pragma once
// The simulated PC's conventional memory: the first MiB, by linear address.
#include <cstdint>
#include <span>
#include <vector>

namespace dos {

class ConventionalMemory {
 public:
  static constexpr uint32_t size = 0x100000;

  ConventionalMemory() : bytes_(size, 0) {}

  void clear();

  // Addresses wrap at 1 MiB, as real-mode addresses do with the A20 line off.
  uint8_t readByte(uint32_t linear) const { return bytes_[linear % size]; }
  uint16_t readWord(uint32_t linear) const;
  void writeByte(uint32_t linear, uint8_t value) { bytes_[linear % size] = value; }
  void writeWord(uint32_t linear, uint16_t value);

  std::span<const uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace dos
