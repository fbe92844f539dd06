/*
 * Checks the low-level DOS layer against a simulated machine: conversion between linear and
 * segmented addresses, port access, the sleep call and the switchable table of platform
 * operations. Port calls go to whichever SimulatedPc is current, pass over its bus to the device
 * that owns the port, and leave an entry in the bus trace, which the tests compare in order. The
 * current machine and the current platform table are shared state, replaced by scope objects that
 * put the former value back.
 */
#include <chrono>

#include "core/dos/addresses.h"
#include "core/dos/ports.h"
#include "core/dos/resident.h"
#include "core/dos/sleep.h"
#include "core/platform.h"
#include "tests/support/dos/simulated_pc_fixture.h"

namespace {

TEST(LinearAddress, IsSegmentTimesSixteenPlusOffset) {
  struct Case {
    uint16_t segment, offset;
    unsigned linear;
  };
  for (const Case &c : {Case{0x0040, 0x0017, 0x0417}, Case{0xB800, 0x0000, 0xB8000}, Case{0x0000, 0x0000, 0},
                        Case{0xFFFF, 0xFFFF, 0x10FFEF}}) {
    // 0xFFFF:0xFFFF gives 0xFFFF0 + 0xFFFF = 0x10FFEF, above one megabyte, so the sum must not
    // wrap at 20 bits.
    EXPECT_EQ(dos::makeLinearAddress(c.segment, c.offset), c.linear);
  }
}

TEST(LinearAddress, SplitsIntoSegmentAndOffset) {
  struct Case {
    unsigned linear;
    int aligned;
    uint16_t segment, offset;
  };
  // An unaligned split keeps the offset below 16: 0x0417 becomes segment 0x0417 >> 4 = 0x0041 and
  // offset 7. An aligned split puts just the top four of the 20 bits in the segment, so 0xB8123
  // becomes 0xB000:0x8123.
  for (const Case &c :
       {Case{0x0417, 0, 0x0041, 0x0007}, Case{0x0417, 1, 0x0000, 0x0417}, Case{0xB8123, 0, 0xB812, 0x0003},
        Case{0xB8123, 1, 0xB000, 0x8123}, Case{0xFFFFF, 0, 0xFFFF, 0x000F}, Case{0xFFFFF, 1, 0xF000, 0xFFFF}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.linear << " aligned " << c.aligned);
    uint16_t segment = 0xDEAD, offset = 0xBEEF;
    dos::splitLinearAddress(c.linear, c.aligned, &segment, &offset);
    EXPECT_EQ(segment, c.segment);
    EXPECT_EQ(offset, c.offset);
    if (!c.aligned) {
      EXPECT_EQ(dos::makeLinearAddress(segment, offset), c.linear);
    }
  }

  // Either half may be left out.
  uint16_t segment = 0, offset = 0;
  dos::splitLinearAddress(0x0417, 0, &segment, nullptr);
  dos::splitLinearAddress(0x0417, 0, nullptr, &offset);
  EXPECT_EQ(segment, 0x0041);
  EXPECT_EQ(offset, 0x0007);
}

TEST_F(SimulatedPcTest, CodeSelectorIsTheMachines) { EXPECT_EQ(dos::getCodeSelector(), dos::simulatedCodeSelector); }

// A stand-in for a later driver's device (the latch at 0x340).
class LatchDevice : public dos::PortDevice {
 public:
  uint8_t readPort(uint16_t port) override { return port == 0x340 ? state : 0; }
  void writePort(uint16_t port, uint8_t value) override { writes.push_back(value); }
  uint8_t state = 0x04;
  std::vector<uint8_t> writes;
};

TEST_F(SimulatedPcTest, PortsReachTheDevicesOnTheBus) {
  EXPECT_TRUE(dos::grantPortAccess(3, 0x340, 3));
  LatchDevice &latch = pc.addDevice<LatchDevice>(0x340, 3);
  // The latch already holds 0x340 to 0x342, so a range starting at 0x342 overlaps it by one port
  // and is refused.
  EXPECT_THROW(pc.addDevice<LatchDevice>(0x342, 2), std::logic_error);

  dos::writePortByte(0x341, 1);
  latch.state = 0x00;
  EXPECT_EQ(dos::readPortByte(0x340), 0x00);
  EXPECT_EQ(dos::readPortByte(0x300), 0xFF);  // nothing there
  dos::writePortByte(0x80, 1);                // nothing there either: only traced
  EXPECT_EQ(latch.writes, std::vector<uint8_t>{1});
  EXPECT_TRUE(dos::releasePortAccess(0x340, 3));

  // Granting and releasing access leave no entry, while accesses to ports without a device do.
  std::vector<dos::PortAccess> expected = {tracedOut(0x341, 1), tracedIn(0x340, 0x00), tracedIn(0x300, 0xFF),
                                           tracedOut(0x80, 1)};
  EXPECT_EQ(pc.bus().trace(), expected);

  pc.reset();
  EXPECT_EQ(pc.bus().deviceAt(0x340), nullptr);
  EXPECT_TRUE(pc.bus().trace().empty());
  // COM1 at 0x3F8 belongs to the base machine and outlives the reset, unlike the latch.
  EXPECT_NE(pc.bus().deviceAt(0x3F8), nullptr);
}

TEST(CurrentPc, ScopeInstallsAndRestoresTheMachine) {
  dos::SimulatedPc outer, inner;
  // Declared after both machines, so the scope ends before either of them is destroyed.
  dos::CurrentPcScope outerScope(outer);
  {
    dos::CurrentPcScope innerScope(inner);
    dos::writePortByte(0x3FF, 0x5A);
  }
  dos::writePortByte(0x3FF, 0xA5);
  EXPECT_EQ(inner.bus().trace(), std::vector<dos::PortAccess>{tracedOut(0x3FF, 0x5A)});
  EXPECT_EQ(outer.bus().trace(), std::vector<dos::PortAccess>{tracedOut(0x3FF, 0xA5)});
  EXPECT_EQ(&dos::currentPc(), &outer);
}

TEST(DosSleep, SleepsTheTimeGivenWhenNotResident) {
  EXPECT_FALSE(dos::residentInstalled);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dos::sleepMicroseconds(3000), 3000);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(3000));

  // A negative time does not turn into a very long one.
  start = std::chrono::steady_clock::now();
  // Read as an unsigned 32-bit number, -1 would be a sleep of more than 71 minutes; the one-second
  // limit below would catch it.
  EXPECT_EQ(dos::sleepMicroseconds(-1), 0);
  EXPECT_EQ(dos::sleepMicroseconds(0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace

namespace {

TEST(DosPlatform, InstalledForAScopeOnly) {
  EXPECT_STREQ(getPlatformOperations().name, "posix");
  {
    PlatformOperationsScope scope(dosPlatformOperations);
    EXPECT_STREQ(getPlatformOperations().name, "dos");
    // The portable sleep reaches the DOS one, which turns a negative time into none.
    EXPECT_EQ(sleepMicroseconds(-5), 0);
  }
  EXPECT_STREQ(getPlatformOperations().name, "posix");
}

}  // namespace
