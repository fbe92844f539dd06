// The beeper on the simulated PC: the speaker's ports, the divisor's clamp,
// and tones sounding for their whole length.
#include <gtest/gtest.h>

#include <vector>

#include "core/loop/wait.h"
#include "tests/support/dos/simulated_pc_fixture.h"
#include "tests/support/wait_fixture.h"
#include "tune/tune.h"
#include "tune/tune_platform.h"

namespace {

// Plays tones through the beeper on a simulated PC and checks the port accesses in order and the
// moments at which the speaker goes on and off. The fixture selects the beeper and then notes the
// start time. A test hands its tones to play, which waits for them, and then reads either the bus
// trace or the speaker log, which changes() turns into milliseconds since that start.
struct Change {
  bool sounding;
  unsigned count;
  int at;
  bool operator==(const Change &) const = default;
};

// Lets a failed comparison print readable entries, such as "on 2711 @0".
std::ostream &operator<<(std::ostream &stream, const Change &change) {
  return stream << (change.sounding ? "on " : "off ") << change.count << " @" << change.at;
}

class TuneBeeperDosTest : public WithSimulatedPc<WaitFixture> {
 protected:
  void SetUp() override {
    WithSimulatedPc<WaitFixture>::SetUp();
    ASSERT_TRUE(selectTuneDevice(TUNE_DEVICE_INDEX_BEEPER));
    start_ = clock().now();
  }

  // The request goes out before the base class takes the simulated PC down.
  void TearDown() override {
    handleTuneRequest(nullptr);
    WithSimulatedPc<WaitFixture>::TearDown();
  }

  // The tune is passed as a bare pointer, so an element of zero length has to mark its end. A rest
  // has frequency 0 but a length. The copy lives until tuneSynchronize returns.
  void play(std::vector<ToneElement> tune) {
    tune.push_back({0.0f, 0});
    tunePlayFrequencies(tune.data());
    EXPECT_TRUE(tuneSynchronize());
  }

  std::vector<Change> changes() {
    std::vector<Change> result;
    for (const dos::SpeakerChange &change : pc.speakerGate().speakerLog()) {
      // The count is set to 0 for "off", so expected lists needn't name the divisor still loaded.
      const unsigned count = change.sounding ? change.count : 0u;
      result.push_back({change.sounding, count, millisecondsFromTo(&start_, &change.time)});
    }
    return result;
  }

  TunePlatformScope platform_{dosTunePlatform};
  TimeStamp start_;
};

// The divisor for 440 Hz is 2711, or 0x0A97, sent low byte first. Port 0x61 is read before each
// write so that only its two low bits change: 0x20 becomes 0x23 and then 0x20 again.
TEST_F(TuneBeeperDosTest, StartingATone) {
  play({{440.0f, 10}});
  const std::vector<dos::PortAccess> expected = {
      tracedOut(0x43, 0xB6), tracedOut(0x42, 0x97), tracedOut(0x42, 0x0A), tracedIn(0x61, 0x20),
      tracedOut(0x61, 0x23), tracedIn(0x61, 0x23),  tracedOut(0x61, 0x20),
  };
  EXPECT_EQ(pc.bus().programTrace(), expected);
  EXPECT_EQ(pc.pit().initialCount(2), 2711);
}

// The counts fit 1193046 divided by whole hertz: 18.354 is taken as 18, which gives 66280 and is
// held at 65535.
TEST_F(TuneBeeperDosTest, DivisorIsClampedNotWrapped) {
  struct Case {
    float frequency;
    unsigned count;
  } cases[] = {
      {8.662f, 65535},                                     // note 1
      {18.354f, 65535},                                    // note 14: 66280 would wrap to 744
      {19.0f, 62791},   {1193046.0f, 1}, {5000000.0f, 1},  // a divisor of 0 would be the full range
  };
  for (const Case &test : cases) {
    // Clearing the trace makes entries 1 and 2 this tone's low and high divisor bytes; 62791, or
    // 0xF547, gives 0x47 and then 0xF5.
    pc.bus().clearTrace();
    play({{test.frequency, 10}});
    const std::vector<dos::PortAccess> &trace = pc.bus().programTrace();
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[1], tracedOut(0x42, static_cast<uint8_t>(test.count))) << test.frequency;
    EXPECT_EQ(trace[2], tracedOut(0x42, static_cast<uint8_t>(test.count >> 8))) << test.frequency;
  }
}

// The first tone outlasts the two-second idle time, so it would be cut short if the alarm left out
// the tone's length. The wait afterwards runs past the closing, which adds no entry because the
// speaker is already off.
TEST_F(TuneBeeperDosTest, LongToneSoundsWhole) {
  play({{440.0f, 2500}, {0.0f, 100}, {880.0f, 200}});
  waitMilliseconds(2500);
  EXPECT_EQ(changes(), (std::vector<Change>{{true, 2711, 0}, {false, 0, 2500}, {true, 1355, 2600}, {false, 0, 2800}}));
}

// A frequency below one hertz counts as a rest, yet it still takes its time: 300 + 200 ms.
TEST_F(TuneBeeperDosTest, SilenceTouchesNoPort) {
  play({{0.5f, 300}, {0.0f, 200}});
  EXPECT_TRUE(pc.bus().programTrace().empty());
  EXPECT_EQ(elapsedMilliseconds(), 500);
}

TEST_F(TuneBeeperDosTest, IdleDeviceClosesAfterTwoSeconds) {
  play({{440.0f, 100}});
  pc.bus().clearTrace();
  // The idle alarm counts from the tone's start: 100 ms and then 2000.
  waitMilliseconds(1999);
  EXPECT_TRUE(pc.bus().programTrace().empty());
  // The two waits end at 2099 and 2101 ms, on either side of the alarm at 2100.
  waitMilliseconds(2);
  // Closing stops the speaker once more.
  EXPECT_EQ(pc.bus().programTrace(), (std::vector<dos::PortAccess>{tracedIn(0x61, 0x20), tracedOut(0x61, 0x20)}));
}

TEST_F(TuneBeeperDosTest, OnlyTheBeeperIsSelectable) {
  EXPECT_FALSE(selectTuneDevice(TUNE_DEVICE_INDEX_PCM));
  EXPECT_FALSE(selectTuneDevice(TUNE_DEVICE_INDEX_MIDI));
  EXPECT_FALSE(selectTuneDevice(TUNE_DEVICE_INDEX_FM));

  // Their services answer as unsupported.
  testing::internal::CaptureStderr();
  // Capturing starts after the refused selections, so the messages found below come from these
  // direct calls.
  EXPECT_EQ(pcmMethods.openToneDevice(3), nullptr);
  EXPECT_EQ(midiMethods.openToneDevice(3), nullptr);
  EXPECT_EQ(fmMethods.openToneDevice(3), nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("PCM device not supported."), std::string::npos);
  EXPECT_NE(log.find("MIDI device not supported."), std::string::npos);
}

}  // namespace
