#pragma once
// The records of Linux's Bluetooth socket interface that the back end
// needs, written from the kernel's layout: the device address (least
// significant byte first, as on the air) and the RFCOMM and L2CAP socket
// addresses. Multi-byte fields are little-endian.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr int BLUETOOTH_PROTOCOL_L2CAP = 0;
constexpr int BLUETOOTH_PROTOCOL_RFCOMM = 3;

struct [[gnu::packed]] KernelDeviceAddress {
  uint8_t bytes[6];
};

struct RfcommSocketAddress {
  sa_family_t family;
  KernelDeviceAddress address;
  uint8_t channel;
};

struct L2capSocketAddress {
  sa_family_t family;
  uint16_t psm;
  KernelDeviceAddress address;
  uint16_t cid;
  uint8_t addressType;
};

static_assert(sizeof(KernelDeviceAddress) == 6);
static_assert(offsetof(RfcommSocketAddress, address) == 2 && offsetof(RfcommSocketAddress, channel) == 8);
static_assert(sizeof(RfcommSocketAddress) == 10);
static_assert(offsetof(L2capSocketAddress, psm) == 2 && offsetof(L2capSocketAddress, address) == 4);
static_assert(offsetof(L2capSocketAddress, cid) == 10 && offsetof(L2capSocketAddress, addressType) == 12);
static_assert(sizeof(L2capSocketAddress) == 14);

// From the 48-bit address whose written form begins with its most significant byte.
inline KernelDeviceAddress toKernelAddress(uint64_t address) {
  KernelDeviceAddress kernel;
  for (int index = 0; index < 6; index += 1) kernel.bytes[index] = uint8_t(address >> (8 * index));
  return kernel;
}

inline uint16_t toLittleEndian16(uint16_t value) {
  const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
  uint16_t stored;
  std::memcpy(&stored, bytes, sizeof(stored));
  return stored;
}
