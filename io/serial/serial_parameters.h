#pragma once
// The transport settings of a serial line, as drivers declare them.
#include <cstdint>

enum SerialParity : uint32_t {
  SERIAL_PARITY_SPACE = 0,
  SERIAL_PARITY_ODD = 1,
  SERIAL_PARITY_EVEN = 2,
  SERIAL_PARITY_MARK = 3,
  SERIAL_PARITY_NONE = 4,
};

// A bit set: adapters translate its single bits one by one.
constexpr uint32_t SERIAL_FLOW_NONE = 0;
constexpr uint32_t SERIAL_FLOW_HARDWARE = 0x0A;

struct SerialParameters {
  uint32_t baud;
  uint32_t dataBits;
  // 1 or 2; 3 stands for one and a half where an adapter offers it.
  uint32_t stopBits;
  uint32_t parity;
  uint32_t flowControl;
};

// 9600, 8, 1, none, none.
void initializeSerialParameters(SerialParameters *parameters);
// Start bit, data bits, stop bits and the parity bit: 10 for 8N1.
unsigned getSerialParametersCharacterBits(const SerialParameters *parameters);
