// The Linux PCM back end through ALSA, on a file PCM that writes a WAV file:
// the tune engine's samples arrive whole, in signed 16-bit mono at 44100 Hz.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tables/preferences/preferences.h"
#include "tests/support/scratch.h"
#include "tests/support/wait_fixture.h"
#include "tune/pcm_samples.h"
#include "tune/tune.h"

namespace {

// Plays a short tune through the engine's PCM device into a WAV file, then checks the file's
// header and every sample. The ALSA configuration written to the scratch home redirects the
// default device to that file, and the expected samples are computed separately with makePcmTone
// and pcmTriangleSample.
uint32_t little32(const std::string &bytes, size_t offset) {
  uint32_t value = 0;
  // Goes from the highest byte down, as the file stores the lowest first.
  for (int index = 3; index >= 0; index -= 1) value = value << 8 | static_cast<uint8_t>(bytes[offset + index]);
  return value;
}

uint16_t little16(const std::string &bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) | static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

class TuneAlsaPcmTest : public WaitFixture {
 protected:
  ScratchHome home_;
};

TEST_F(TuneAlsaPcmTest, TuneArrivesWholeInAWavFile) {
  const std::string wav = home_.directory().file("tune.wav");
  // The null slave discards the sound, so no sound card is needed.
  home_.directory().write("home/.asoundrc", "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" + wav +
                                                "\"\n  format \"wav\"\n}\n");
  loadDefaultPreferences();
  prefs.pcmVolume = 100;

  ASSERT_TRUE(selectTuneDevice(TUNE_DEVICE_INDEX_PCM));
  const ToneElement tune[] = {{440.0f, 100}, {0.0f, 50}, {0.0f, 0}};
  tunePlayFrequencies(tune);
  EXPECT_TRUE(tuneSynchronize());
  // Closing drains the device.
  handleTuneRequest(nullptr);

  const std::string bytes = readWholeFile(wav);
  // 44 bytes is the size of a plain WAV header; the samples start right after it.
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(little16(bytes, 20), 1);  // PCM
  EXPECT_EQ(little16(bytes, 22), 1);  // mono
  EXPECT_EQ(little32(bytes, 24), 44100u);
  EXPECT_EQ(little16(bytes, 34), 16);
  EXPECT_EQ(bytes.substr(36, 4), "data");
  const uint32_t dataSize = little32(bytes, 40);
  ASSERT_EQ(bytes.size(), 44u + dataSize);

  const PcmTone tone = makePcmTone(100, 44100, 440.0f, 100);
  const uint64_t silence = 50 * 44100 / 1000;
  // The 50 ms rest is 2205 samples. More may follow, and the loop below requires them to be 0 as
  // well.
  ASSERT_GE(dataSize / 2, tone.sampleCount + silence);

  uint32_t phase = pcmStartPhase;
  for (uint64_t index = 0; index < dataSize / 2; index += 1) {
    const int16_t sample = static_cast<int16_t>(little16(bytes, 44 + 2 * index));
    if (index < tone.sampleCount) {
      ASSERT_EQ(sample, pcmTriangleSample(phase, tone.amplitude)) << index;
      // The phase is 32 bits wide and wraps round from one period to the next.
      phase += tone.phaseStep;
    } else {
      ASSERT_EQ(sample, 0) << index;
    }
  }
}

}  // namespace
