#include "core/dos/pit.h"

#include <string>
#include <vector>

#include "core/dos/ports.h"
#include "tests/support/dos/simulated_pc_fixture.h"

using dos::PitDevice;

namespace {

// Programs a counter through the bus and loads its count with one clock.
void programCounter(dos::SimulatedPc &pc, unsigned channel, uint8_t control, uint16_t count) {
  pc.bus().out(0x43, control);
  unsigned access = (control >> 4) & 3;
  if (access & 1) pc.bus().out(0x40 + channel, count & 0xFF);
  if (access & 2) pc.bus().out(0x40 + channel, count >> 8);
}

struct PitReadCase {
  uint16_t count;
  uint64_t clocks;  // after the count is written; the first clock loads it
  uint16_t expected;
};

class ReadPitCounter : public SimulatedPcParamTest<PitReadCase> {};

TEST_P(ReadPitCounter, LatchesChannelZeroAndReadsLowByteFirst) {
  const PitReadCase &c = GetParam();
  programCounter(pc, 0, 0x34, c.count);  // channel 0, low then high, rate generator
  pc.advanceClock(c.clocks);
  pc.bus().clearTrace();

  EXPECT_EQ(dos::readPitCounter(), c.expected);
  std::vector<dos::PortAccess> expected = {tracedOut(0x43, 0xD2), tracedIn(0x40, c.expected & 0xFF),
                                           tracedIn(0x40, c.expected >> 8)};
  EXPECT_EQ(pc.bus().trace(), expected);
}

INSTANTIATE_TEST_SUITE_P(Counts, ReadPitCounter,
                         ::testing::Values(PitReadCase{0x1234, 1, 0x1234}, PitReadCase{0x1234, 0x35, 0x1200},
                                           PitReadCase{0x0100, 2, 0x00FF}, PitReadCase{0xFF01, 1, 0xFF01},
                                           PitReadCase{0x0003, 4, 0x0003}));  // reloaded after 1

TEST_F(SimulatedPcTest, ChannelZeroRunsAsTheBiosLeftIt) {
  // Square wave over the full count: it falls by two each clock from 65536.
  EXPECT_EQ(dos::readPitCounter(), 0x0000);
  pc.advanceClock(2);
  EXPECT_EQ(dos::readPitCounter(), 0xFFFC);
  pc.advanceClock(0xFFFC / 2);
  EXPECT_EQ(dos::readPitCounter(), 0x0000);
}

// The count and output after each clock, "count:H" or "count:L", in hex.
std::string runClocks(dos::SimulatedPc &pc, unsigned channel, int clocks) {
  std::string trail;
  for (int i = 0; i < clocks; i += 1) {
    pc.advanceClock(1);
    char step[16];
    std::snprintf(step, sizeof(step), "%s%X:%c", trail.empty() ? "" : " ", pc.pit().count(channel),
                  pc.pit().output(channel) ? 'H' : 'L');
    trail += step;
  }
  return trail;
}

struct ModeCase {
  const char *name;
  uint8_t control;
  uint16_t count;
  int clocks;
  const char *trail;
};

class PitModes : public SimulatedPcParamTest<ModeCase> {};

TEST_P(PitModes, CountAndOutputFollowTheMode) {
  const ModeCase &c = GetParam();
  programCounter(pc, c.control >> 6, c.control, c.count);
  EXPECT_EQ(runClocks(pc, c.control >> 6, c.clocks), c.trail);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PitModes,
    ::testing::Values(ModeCase{"InterruptOnTerminalCount", 0x30, 4, 6, "4:L 3:L 2:L 1:L 0:H FFFF:H"},
                      ModeCase{"RateGenerator", 0x34, 3, 7, "3:H 2:H 1:L 3:H 2:H 1:L 3:H"},
                      ModeCase{"SquareWaveEven", 0x36, 4, 6, "4:H 2:H 4:L 2:L 4:H 2:H"},
                      ModeCase{"SquareWaveOddHighHalfIsLonger", 0x36, 5, 7, "4:H 2:H 0:H 4:L 2:L 4:H 2:H"},
                      ModeCase{"SoftwareStrobe", 0x38, 3, 6, "3:H 2:H 1:H 0:L FFFF:H FFFE:H"},
                      ModeCase{"LowByteOnly", 0x14, 2, 4, "2:H 1:L 2:H 1:L"},
                      ModeCase{"HighByteOnly", 0x24, 0x0100, 2, "100:H FF:H"},
                      ModeCase{"BcdWrapsAtTenThousand", 0x31, 0x0000, 3, "0:L 9999:L 9998:L"},
                      ModeCase{"BcdRateGenerator", 0x35, 0x0010, 3, "10:H 9:H 8:H"}),
    [](const ::testing::TestParamInfo<ModeCase> &info) { return std::string(info.param.name); });

// Long advances skip ahead arithmetically; they must land where single clocks do.
TEST(PitDevice, LongAdvancesMatchSingleClocks) {
  struct Setting {
    uint8_t control;
    uint16_t count;
  };
  const Setting settings[] = {{0x30, 1000}, {0x34, 1000}, {0x36, 1000},   {0x36, 1001},
                              {0x36, 0},    {0x38, 7},    {0x37, 0x0999}, {0x34, 0}};
  const uint64_t spans[] = {0, 1, 2, 499, 500, 501, 999, 1000, 1001, 70001};
  for (const Setting &setting : settings) {
    for (uint64_t span : spans) {
      PitDevice bulk, stepped;
      for (PitDevice *pit : {&bulk, &stepped}) {
        pit->writePort(0x43, setting.control);
        pit->writePort(0x40, setting.count & 0xFF);
        pit->writePort(0x40, setting.count >> 8);
      }
      bulk.advance(span);
      for (uint64_t i = 0; i < span; i += 1) stepped.advance(1);
      SCOPED_TRACE(testing::Message() << "control " << int(setting.control) << " count " << setting.count << " clocks "
                                      << span);
      EXPECT_EQ(bulk.count(0), stepped.count(0));
      EXPECT_EQ(bulk.output(0), stepped.output(0));
    }
  }
}

TEST_F(SimulatedPcTest, LatchedCountHoldsUntilBothBytesAreRead) {
  programCounter(pc, 0, 0x34, 0x5000);
  pc.advanceClock(1);

  dos::writePortByte(0x43, 0x00);  // counter-latch command for channel 0
  pc.advanceClock(0x100);
  dos::writePortByte(0x43, 0x00);  // ignored: the first latch is still unread
  EXPECT_EQ(dos::readPortByte(0x40), 0x00);
  pc.advanceClock(0x100);
  EXPECT_EQ(dos::readPortByte(0x40), 0x50);
  // Released: the next reads show the live count.
  EXPECT_EQ(dos::readPortByte(0x40), 0x00);
  EXPECT_EQ(dos::readPortByte(0x40), 0x4E);
}

TEST_F(SimulatedPcTest, ReadBackLatchesOnlyTheChannelsItNames) {
  programCounter(pc, 1, 0x74, 0x3000);  // channel 1, rate generator
  pc.advanceClock(1);
  dos::readPitCounter();  // 0xD2 latches channel 0, which it reads at once
  pc.advanceClock(0x10);
  EXPECT_EQ(dos::readPortByte(0x41), 0xF0);  // channel 1 is read live, not latched at 0x3000
  EXPECT_EQ(dos::readPortByte(0x41), 0x2F);
}

TEST_F(SimulatedPcTest, ReadBackStatusComesBeforeTheCount) {
  pc.advanceClock(4);
  dos::writePortByte(0x43, 0xC2);  // status and count of channel 0
  // Output high, count loaded, low then high byte, mode 3, binary.
  EXPECT_EQ(dos::readPortByte(0x40), 0xB6);
  EXPECT_EQ(dos::readPortByte(0x40), 0xF8);
  EXPECT_EQ(dos::readPortByte(0x40), 0xFF);
}

TEST_F(SimulatedPcTest, NewCountTakesEffectAtTheNextReload) {
  programCounter(pc, 0, 0x34, 3);
  pc.advanceClock(1);
  pc.bus().out(0x40, 10);
  pc.bus().out(0x40, 0);
  EXPECT_EQ(runClocks(pc, 0, 4), "2:H 1:L A:H 9:H");
}

}  // namespace
