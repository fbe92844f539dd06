// The PCM, MIDI and FM devices over a recording platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "tables/preferences/preferences.h"
#include "tests/support/wait_fixture.h"
#include "tune/notes.h"
#include "tune/pcm_samples.h"
#include "tune/tune.h"
#include "tune/tune_platform.h"

namespace {

// Runs the PCM, MIDI and FM device methods over a table of fake platform functions and checks what
// reaches the platform. The fakes are plain functions, so they find their state through the global
// recorder, which the fixture points at its own member for the length of a test. Open, close, MIDI
// and FM calls are logged as text in order; PCM blocks are kept as bytes, which samples() joins
// into 16-bit values. Some fields make a fake fail on demand.
struct Recorder {
  std::vector<std::string> calls;
  // PCM
  bool opens = true;
  int blockSize = 4;
  int sampleRate = 8000;
  int channelCount = 1;
  int amplitudeFormat = PCM_FMT_S16L;
  // Index, from 0, of the block whose write is refused; -1 matches none, so every write succeeds.
  int failingBlock = -1;
  std::vector<std::vector<uint8_t>> blocks;
  // FM
  bool fmCard = true;
};

Recorder *recorder;
// Only its address is used, as a non-null device that the fakes get back and ignore.
int handle;

void record(const std::string &call) { recorder->calls.push_back(call); }

void *openFake(int errorLevel) {
  record("open " + std::to_string(errorLevel));
  return recorder->opens ? &handle : nullptr;
}
void closeFake(void *) { record("close"); }
int fakeBlockSize(void *) { return recorder->blockSize; }
int fakeSampleRate(void *) { return recorder->sampleRate; }
int fakeChannelCount(void *) { return recorder->channelCount; }
int fakeAmplitudeFormat(void *) { return recorder->amplitudeFormat; }
bool writeFakeBlock(void *, const uint8_t *bytes, int count) {
  recorder->blocks.emplace_back(bytes, bytes + count);
  // The block is stored before this comparison, so a refused one counts in blocks too.
  return static_cast<int>(recorder->blocks.size()) - 1 != recorder->failingBlock;
}

bool setFakeInstrument(void *, uint8_t channel, uint8_t instrument) {
  record("instrument " + std::to_string(channel) + " " + std::to_string(instrument));
  return true;
}
bool beginFakeBlock(void *) {
  record("begin");
  return true;
}
bool endFakeBlock(void *) {
  record("end");
  return true;
}
bool startFakeNote(void *, uint8_t channel, uint8_t note, uint8_t volume) {
  record("start " + std::to_string(channel) + " " + std::to_string(note) + " " + std::to_string(volume));
  return true;
}
bool stopFakeNote(void *, uint8_t channel) {
  record("stop " + std::to_string(channel));
  return true;
}
bool insertFakeWait(void *, int duration) {
  record("wait " + std::to_string(duration));
  return true;
}
bool flushFake(void *) {
  record("flush");
  return true;
}

bool enableFakePorts(int) {
  record("enable");
  return true;
}
void disableFakePorts() { record("disable"); }
bool testFakeCard(int) {
  record("test");
  return recorder->fmCard;
}
void playFakeFmTone(unsigned channel, unsigned long frequency, int duration, unsigned volume) {
  record("fm " + std::to_string(channel) + " " + std::to_string(frequency) + " " + std::to_string(duration) + " " +
         std::to_string(volume));
}

// The beeper is not exercised here; these functions fill its part of the table and report failure.
bool noBeep(void *, unsigned long, int) { return false; }
void stopNothing(void *) {}

const TunePlatformOperations recordingPlatform = {
    .name = "recording",
    .selectableDevices = 0x0F,
    .beeper = {.open = openFake,
               .close = closeFake,
               .asynchronousBeep = noBeep,
               .start = [](void *, unsigned long) { return false; },
               .stop = stopNothing,
               .synchronousBeep = noBeep},
    .pcm = {.open = openFake,
            .close = closeFake,
            .getBlockSize = fakeBlockSize,
            .getSampleRate = fakeSampleRate,
            .getChannelCount = fakeChannelCount,
            .getAmplitudeFormat = fakeAmplitudeFormat,
            .writeBlock = writeFakeBlock},
    .midi = {.open = openFake,
             .close = closeFake,
             .setInstrument = setFakeInstrument,
             .beginBlock = beginFakeBlock,
             .endBlock = endFakeBlock,
             .startNote = startFakeNote,
             .stopNote = stopFakeNote,
             .insertWait = insertFakeWait,
             .flush = flushFake},
    .fm = {.enablePorts = enableFakePorts,
           .disablePorts = disableFakePorts,
           .testCard = testFakeCard,
           .playTone = playFakeFmTone},
};

class TuneDeviceTest : public WaitFixture {
 protected:
  void SetUp() override {
    WaitFixture::SetUp();
    loadDefaultPreferences();
    recorder = &recorder_;
  }
  void TearDown() override {
    recorder = nullptr;
    WaitFixture::TearDown();
  }

  // Every sample written, as 16-bit little-endian values.
  std::vector<int16_t> samples() const {
    std::vector<int16_t> result;
    for (const std::vector<uint8_t> &block : recorder_.blocks) {
      // Takes whole pairs only, low byte first, which matches PCM_FMT_S16L.
      for (size_t index = 0; index + 1 < block.size(); index += 2) {
        result.push_back(static_cast<int16_t>(block[index] | block[index + 1] << 8));
      }
    }
    return result;
  }

  Recorder recorder_;
  // Constructed with the fixture, before SetUp runs. As the last member it is also destroyed
  // before recorder_.
  TunePlatformScope platform_{recordingPlatform};
};

using Calls = std::vector<std::string>;

TEST_F(TuneDeviceTest, PcmToneIsATriangleToTheEndOfAPeriod) {
  prefs.pcmVolume = 100;
  ToneDevice *device = pcmMethods.openToneDevice(LOG_ERR);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(pcmMethods.playTone(device, 100, 440.0f));
  // A block of 4 bytes holds two samples, so a tone with an odd count leaves half a block until
  // this flush pads it.
  EXPECT_TRUE(pcmMethods.flushTones(device));
  pcmMethods.closeToneDevice(device);

  const PcmTone tone = makePcmTone(100, 8000, 440.0f, 100);
  const std::vector<int16_t> written = samples();
  // Whole blocks of two samples: the last one padded with silence.
  ASSERT_EQ(written.size(), (tone.sampleCount + 1) / 2 * 2);
  // The tone starts in the middle of its rise, at 0 and climbing, so it begins without a jump.
  EXPECT_EQ(written[0], 0);
  EXPECT_GT(written[1], written[0]);
  uint32_t phase = pcmStartPhase;
  for (uint64_t index = 0; index < tone.sampleCount; index += 1, phase += tone.phaseStep) {
    ASSERT_EQ(written[index], pcmTriangleSample(phase, tone.amplitude)) << index;
  }
  // LOG_ERR is 3. Blocks are not part of this list, so the writes do not show in it.
  EXPECT_EQ(recorder_.calls, (Calls{"open 3", "close"}));
}

TEST_F(TuneDeviceTest, PcmSilenceVolumeAndChannels) {
  recorder_.channelCount = 2;
  // Two channels of 2 bytes make a 4-byte frame, so a block holds two frames, or four 16-bit
  // values.
  recorder_.blockSize = 8;
  prefs.pcmVolume = 0;
  ToneDevice *device = pcmMethods.openToneDevice(LOG_ERR);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(pcmMethods.playTone(device, 1, 0.0f));  // 8 samples of silence
  EXPECT_TRUE(pcmMethods.playNote(device, 1, 69));    // at volume 0, silent too
  pcmMethods.closeToneDevice(device);

  const std::vector<int16_t> written = samples();
  // 1 ms at 8000 Hz is 8 frames. The rest gives 8 and the note at least 8, more if its period runs
  // on, and each frame has two values: 2 * 16.
  EXPECT_GE(written.size(), 2u * 16);
  EXPECT_EQ(written.size() % 4, 0u);
  for (int16_t sample : written) EXPECT_EQ(sample, 0);
}

TEST_F(TuneDeviceTest, PcmFailedBlockStopsTheTone) {
  // The second block fails. The tone's 800 or more samples would fill at least 400 blocks, so a
  // count of 2 shows that playing stopped at once.
  recorder_.failingBlock = 1;
  ToneDevice *device = pcmMethods.openToneDevice(LOG_ERR);
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(pcmMethods.playTone(device, 100, 440.0f));
  EXPECT_EQ(recorder_.blocks.size(), 2u);
  // The failed block was emptied: nothing is left to flush.
  EXPECT_TRUE(pcmMethods.flushTones(device));
  EXPECT_EQ(recorder_.blocks.size(), 2u);
  pcmMethods.closeToneDevice(device);
  EXPECT_EQ(recorder_.blocks.size(), 2u);
}

// The size that must divide the block is bytes per sample times channels: 6 is no multiple of 2 *
// 2. An unknown format or a channel count of 0 makes it 0, which must be refused before anything
// is divided by it.
TEST_F(TuneDeviceTest, PcmOpenFailures) {
  struct Case {
    bool opens;
    int blockSize;
    int format;
    int channels;
    const char *message;
  } cases[] = {
      {true, 3, PCM_FMT_S16L, 1, "PCM block size not multiple of sample size: BlkSz:3 SmpSz:2"},
      {true, 256, PCM_FMT_UNKNOWN, 1, "PCM block size not multiple of sample size: BlkSz:256 SmpSz:0"},
      {true, 4, PCM_FMT_S16L, 0, "PCM block size not multiple of sample size: BlkSz:4 SmpSz:0"},
      {true, 6, PCM_FMT_S16L, 2, "PCM block size not multiple of sample size: BlkSz:6 SmpSz:4"},
      {false, 4, PCM_FMT_S16L, 1, nullptr},
  };
  for (const Case &test : cases) {
    recorder_ = {};
    recorder_.opens = test.opens;
    recorder_.blockSize = test.blockSize;
    recorder_.amplitudeFormat = test.format;
    recorder_.channelCount = test.channels;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pcmMethods.openToneDevice(LOG_ERR), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    if (test.message) {
      EXPECT_NE(log.find(test.message), std::string::npos) << log;
      // A device that opened but cannot be used is closed again; one that did not open is not.
      EXPECT_EQ(recorder_.calls, (Calls{"open 3", "close"}));
    } else {
      EXPECT_EQ(recorder_.calls, (Calls{"open 3"}));
    }
  }
}

TEST_F(TuneDeviceTest, MidiNotesAndRests) {
  prefs.midiInstrument = 40;
  prefs.midiVolume = 70;
  ToneDevice *device = midiMethods.openToneDevice(LOG_ERR);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(midiMethods.playNote(device, 100, 60));
  EXPECT_TRUE(midiMethods.playNote(device, 50, 0));
  EXPECT_TRUE(midiMethods.playTone(device, 20, 450.0f));
  EXPECT_TRUE(midiMethods.flushTones(device));
  midiMethods.closeToneDevice(device);
  // Each note is a block of its own: start, wait, stop. Note 0 is only a wait, and 450 Hz is
  // played as the nearest note, 69. The instrument is set once, at opening.
  EXPECT_EQ(recorder_.calls,
            (Calls{"open 3", "instrument 0 40", "begin", "start 0 60 70", "wait 100", "stop 0", "end", "begin",
                   "wait 50", "end", "begin", "start 0 69 70", "wait 20", "stop 0", "end", "flush", "close"}));

  recorder_ = {};
  recorder_.opens = false;
  EXPECT_EQ(midiMethods.openToneDevice(LOG_ERR), nullptr);
  EXPECT_EQ(recorder_.calls, (Calls{"open 3"}));
}

TEST_F(TuneDeviceTest, FmTonesAndRests) {
  prefs.fmVolume = 60;
  ToneDevice *device = fmMethods.openToneDevice(LOG_ERR);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(fmMethods.playTone(device, 100, 440.7f));
  EXPECT_TRUE(fmMethods.playNote(device, 10, 69));
  EXPECT_TRUE(fmMethods.playTone(device, 250, 0.0f));
  // Only the rest takes time here: the fake FM tone returns at once, while a frequency of 0 makes
  // the device itself wait for 250 ms.
  EXPECT_EQ(elapsedMilliseconds(), 250);
  EXPECT_TRUE(fmMethods.flushTones(device));
  fmMethods.closeToneDevice(device);
  // The frequency is cut to whole hertz, 440.7 to 440, and the rest reaches no platform function.
  EXPECT_EQ(recorder_.calls, (Calls{"enable", "test", "fm 0 440 100 60", "fm 0 440 10 60", "disable"}));

  recorder_ = {};
  recorder_.fmCard = false;
  EXPECT_EQ(fmMethods.openToneDevice(LOG_ERR), nullptr);
  // The ports are enabled before the card is tested, so a missing card must release them again.
  EXPECT_EQ(recorder_.calls, (Calls{"enable", "test", "disable"}));
}

}  // namespace
