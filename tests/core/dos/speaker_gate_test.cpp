/*
 * Checks how bits 0 and 1 written to port 0x61 steer channel 2 of the simulated timer and the
 * speaker, and how bit 5 reads back the channel's output. The tests program the channel through
 * ports 0x43 and 0x42, set the gate, move the clock by hand and look at the count and the output.
 * A new count is loaded by a clock of its own, so that clock takes nothing off it.
 */
#include <vector>

#include "core/dos/ports.h"
#include "tests/support/dos/simulated_pc_fixture.h"

namespace {

void programChannelTwo(uint8_t control, uint16_t count) {
  // The control byte comes first, as it selects the channel and announces a low byte followed by a
  // high one: 1193 goes out as 0xA9, then 0x04.
  dos::writePortByte(0x43, control);
  dos::writePortByte(0x42, count & 0xFF);
  dos::writePortByte(0x42, count >> 8);
}

struct GateCase {
  uint8_t written;
  bool speakerEnabled;
  bool channelCounts;
};

class SpeakerGate : public SimulatedPcParamTest<GateCase> {};

TEST_P(SpeakerGate, BitZeroGatesTheTimerAndBitOneTheSpeaker) {
  const GateCase &c = GetParam();
  programChannelTwo(0xB6, 1193);  // about 1000 Hz
  dos::writePortByte(0x61, c.written);
  pc.advanceClock(1);
  uint16_t before = pc.pit().count(2);
  pc.advanceClock(100);

  EXPECT_EQ(pc.speakerGate().speakerEnabled(), c.speakerEnabled);
  EXPECT_EQ(pc.pit().count(2) != before, c.channelCounts);
  // Just the low four bits are compared, because bit 5 reports the timer output and not what was
  // written.
  EXPECT_EQ(dos::readPortByte(0x61) & 0x0F, c.written & 0x0F);
}

INSTANTIATE_TEST_SUITE_P(Bits, SpeakerGate,
                         ::testing::Values(GateCase{0x00, false, false}, GateCase{0x01, false, true},
                                           GateCase{0x02, false, false}, GateCase{0x03, true, true},
                                           GateCase{0xFC, false, false}));

TEST_F(SimulatedPcTest, BitFiveShowsChannelTwoOutput) {
  programChannelTwo(0xB6, 4);
  dos::writePortByte(0x61, 0x03);
  std::vector<uint8_t> reads;
  for (int i = 0; i < 5; i += 1) {
    pc.advanceClock(1);
    reads.push_back(dos::readPortByte(0x61));
  }
  // The count of 4 gives two clocks high (0x20 | 0x03), two low, then high again.
  EXPECT_EQ(reads, (std::vector<uint8_t>{0x23, 0x23, 0x03, 0x03, 0x23}));
}

TEST_F(SimulatedPcTest, ClosingTheGateHoldsChannelTwoAndOpeningItRestarts) {
  programChannelTwo(0xB6, 100);
  dos::writePortByte(0x61, 0x03);
  pc.advanceClock(11);
  // The first clock loads 100 and the other ten take off 2 each, as in square wave mode: 100 - 20
  // = 80.
  EXPECT_EQ(pc.pit().count(2), 80);

  dos::writePortByte(0x61, 0x02);
  pc.advanceClock(50);
  EXPECT_EQ(pc.pit().count(2), 80);
  EXPECT_TRUE(pc.pit().output(2));  // a closed gate forces the square wave high

  dos::writePortByte(0x61, 0x03);
  pc.advanceClock(1);
  EXPECT_EQ(pc.pit().count(2), 100);
}

TEST_F(SimulatedPcTest, GateEdgeTriggersTheOneShot) {
  programChannelTwo(0xB2, 3);  // channel 2, hardware one-shot
  pc.advanceClock(5);
  EXPECT_FALSE(pc.pit().counting(2));
  EXPECT_TRUE(pc.pit().output(2));

  dos::writePortByte(0x61, 0x01);
  std::vector<std::pair<uint16_t, bool>> trail;
  for (int i = 0; i < 5; i += 1) {
    pc.advanceClock(1);
    trail.emplace_back(pc.pit().count(2), pc.pit().output(2));
  }
  EXPECT_EQ(trail,
            (std::vector<std::pair<uint16_t, bool>>{{3, false}, {2, false}, {1, false}, {0, true}, {0xFFFF, true}}));

  // A new edge starts it again.
  dos::writePortByte(0x61, 0x00);
  // The gate is already open, so it has to be closed first: the one-shot starts on the rising
  // edge, not on the level.
  dos::writePortByte(0x61, 0x01);
  pc.advanceClock(1);
  EXPECT_EQ(pc.pit().count(2), 3);
  EXPECT_FALSE(pc.pit().output(2));
}

}  // namespace
