/*
 * Routes each port access to the device whose range covers the port and records it, with its
 * accessor and the interrupt state. attach() refuses overlapping ranges, so at most one device
 * answers; a port without one reads as the floating value and ignores writes. Devices are held by
 * pointer, so one must be detached before it is destroyed if the bus is used afterwards.
 */
#include "tests/support/dos/port_bus.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace dos {

std::string describePortAccess(const PortAccess &access) {
  char text[48];
  std::snprintf(text, sizeof(text), "%s 0x%02X 0x%02X%s%s", access.direction == PortDirection::in ? "IN" : "OUT",
                unsigned(access.port), unsigned(access.value), access.accessor == PortAccessor::bios ? " (BIOS)" : "",
                access.interruptsDisabled ? " (CLI)" : "");
  return text;
}

bool PortBus::attach(uint16_t base, unsigned count, PortDevice &device) {
  // The sum is one past the last port, so base 0xFFFF with a count of 1 still fits.
  if (count == 0 || base + count > 0x10000u) return false;
  for (const Range &range : ranges_) {
    // Two ranges overlap when each starts before the other ends; 0x40 to 0x43 and one starting at
    // 0x44 only touch.
    if (base < range.base + range.count && range.base < base + count) return false;
  }
  ranges_.push_back({base, count, &device});
  return true;
}

void PortBus::detach(const PortDevice &device) {
  std::erase_if(ranges_, [&](const Range &range) { return range.device == &device; });
}

void PortBus::detachAll() { ranges_.clear(); }

PortDevice *PortBus::deviceAt(uint16_t port) const {
  for (const Range &range : ranges_) {
    if (port >= range.base && port < range.base + range.count) return range.device;
  }
  return nullptr;
}

uint8_t PortBus::in(uint16_t port, PortAccessor accessor) {
  PortDevice *device = deviceAt(port);
  uint8_t value = device ? device->readPort(port) : floatingValue;
  trace_.push_back({PortDirection::in, port, value, accessor, interruptsDisabled_});
  return value;
}

void PortBus::out(uint16_t port, uint8_t value, PortAccessor accessor) {
  // A write is traced before the device acts on it; a read has to come first, since its value is
  // part of the record.
  trace_.push_back({PortDirection::out, port, value, accessor, interruptsDisabled_});
  if (PortDevice *device = deviceAt(port)) device->writePort(port, value);
}

std::vector<PortAccess> PortBus::programTrace() const {
  std::vector<PortAccess> accesses;
  std::copy_if(trace_.begin(), trace_.end(), std::back_inserter(accesses),
               [](const PortAccess &access) { return access.accessor == PortAccessor::program; });
  return accesses;
}

}  // namespace dos
