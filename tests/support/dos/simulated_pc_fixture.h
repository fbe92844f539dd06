/*
 * Gives a test its own simulated PC as a base class, with short builders for the port accesses it
 * expects in the trace and a printer for failed comparisons.
 */
#pragma once
// A fresh simulated PC, installed as the current machine for one test.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/dos/simulated_pc.h"

namespace dos {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PortAccess.
inline void PrintTo(const PortAccess &access, std::ostream *stream) { *stream << describePortAccess(access); }
}  // namespace dos

inline dos::PortAccess tracedIn(uint16_t port, uint8_t value) { return {dos::PortDirection::in, port, value}; }
inline dos::PortAccess tracedOut(uint16_t port, uint8_t value) { return {dos::PortDirection::out, port, value}; }
// The same, made with interrupts disabled.
inline dos::PortAccess maskedIn(uint16_t port, uint8_t value) {
  return {dos::PortDirection::in, port, value, dos::PortAccessor::program, true};
}
inline dos::PortAccess maskedOut(uint16_t port, uint8_t value) {
  return {dos::PortDirection::out, port, value, dos::PortAccessor::program, true};
}

template <class Base>
class WithSimulatedPc : public Base {
 protected:
  dos::SimulatedPc pc;
  // Must follow pc: members are destroyed in reverse order, so the previous machine is current
  // again before this one goes away.
  dos::CurrentPcScope current{pc};
};

using SimulatedPcTest = WithSimulatedPc<::testing::Test>;
template <class Parameter>
using SimulatedPcParamTest = WithSimulatedPc<::testing::TestWithParam<Parameter>>;
