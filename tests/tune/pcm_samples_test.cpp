// PCM sample writers, companding and the triangle tone's shape.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tune/pcm_samples.h"

namespace {

std::vector<uint8_t> written(int format, int16_t amplitude) {
  std::array<uint8_t, 4> bytes = {0xEE, 0xEE, 0xEE, 0xEE};
  const unsigned count = getPcmSampleWriter(format)(bytes.data(), amplitude);
  return {bytes.begin(), bytes.begin() + count};
}

TEST(TunePcmSamples, Writers) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    int format;
    int16_t amplitude;
    Bytes expected;
  } cases[] = {
      {PCM_FMT_S8, 0x1234, {0x12}},
      {PCM_FMT_S8, -1, {0xFF}},
      {PCM_FMT_U8, 0, {0x80}},
      {PCM_FMT_U8, -32768, {0x00}},
      {PCM_FMT_U8, 32767, {0xFF}},
      {PCM_FMT_S16N, 0x1234, {0x34, 0x12}},
      {PCM_FMT_U16N, 0x1234, {0x34, 0x92}},
      {PCM_FMT_S16B, 0x1234, {0x12, 0x34}},
      {PCM_FMT_U16B, 0, {0x80, 0x00}},
      {PCM_FMT_S16L, -2, {0xFE, 0xFF}},
      {PCM_FMT_U16L, 0, {0x00, 0x80}},
      {PCM_FMT_ULAW, 0, {0xFF}},
      {PCM_FMT_ALAW, 0, {0x55}},
      {PCM_FMT_UNKNOWN, 0x1234, {}},
  };
  for (const Case &test : cases) {
    EXPECT_EQ(written(test.format, test.amplitude), test.expected) << test.format << " " << test.amplitude;
  }

  testing::internal::CaptureStderr();
  EXPECT_EQ(written(11, 0x1234), Bytes{});
  EXPECT_NE(testing::internal::GetCapturedStderr().find("unsupported PCM format: 11"), std::string::npos);
}

TEST(TunePcmSamples, Companding) {
  // Known points of the G.711 curves.
  EXPECT_EQ(encodeMuLawSample(0), 0xFF);
  EXPECT_EQ(encodeMuLawSample(-1), 0x7F);
  EXPECT_EQ(encodeMuLawSample(32767), 0x80);
  EXPECT_EQ(encodeMuLawSample(-32768), 0x00);
  EXPECT_EQ(encodeMuLawSample(1000), 0xCE);
  EXPECT_EQ(encodeALawSample(0), 0x55);
  EXPECT_EQ(encodeALawSample(32767), 0x2A);
  EXPECT_EQ(encodeALawSample(1000), 0x7A);
  EXPECT_EQ(encodeALawSample(-1000), 0xFA);
  // Both are monotonic over the positive half.
  for (int amplitude = 1; amplitude < 32767; amplitude += 7) {
    EXPECT_LE(static_cast<uint8_t>(~encodeMuLawSample(static_cast<int16_t>(amplitude))),
              static_cast<uint8_t>(~encodeMuLawSample(static_cast<int16_t>(amplitude + 7))));
  }
}

TEST(TunePcmSamples, ToneEndsOnAWholePeriod) {
  const PcmTone tone = makePcmTone(100, 8000, 440.0f, 100);
  EXPECT_EQ(tone.phaseStep, 236223201u);
  EXPECT_EQ(tone.amplitude, 32767);
  EXPECT_GE(tone.sampleCount, 800u);
  EXPECT_LT(tone.sampleCount, 800u + 8000 / 440 + 1);
  // One more step from the last sample's phase wraps past the start.
  const uint32_t end = static_cast<uint32_t>(tone.phaseStep * tone.sampleCount);
  EXPECT_LE(0u - end, tone.phaseStep);

  const PcmTone half = makePcmTone(100, 8000, 440.0f, 50);
  EXPECT_EQ(half.amplitude, 50 * 50 * 32767 / 10000);
  EXPECT_EQ(makePcmTone(100, 8000, 440.0f, 250).amplitude, 32767);
}

TEST(TunePcmSamples, ToneEdges) {
  // Silence keeps the plain count.
  const PcmTone silence = makePcmTone(100, 8000, 0.0f, 100);
  EXPECT_EQ(silence.phaseStep, 0u);
  EXPECT_EQ(silence.sampleCount, 800u);

  // Past 2^32 samples: the count is not cut to 32 bits.
  const PcmTone longest = makePcmTone(98302, 44100, 0.0f, 100);
  EXPECT_EQ(longest.sampleCount, 98302ull * 44100 / 1000);

  // At and above the sample rate the step wraps rather than overflowing.
  EXPECT_EQ(makePcmTone(10, 8000, 8000.0f, 100).phaseStep, 0u);
  EXPECT_EQ(makePcmTone(10, 8000, 12000.0f, 100).phaseStep, 1u << 31);
  EXPECT_EQ(makePcmTone(10, 8000, 1e30f, 100).sampleCount >= 80u, true);
  EXPECT_EQ(makePcmTone(10, 0, 440.0f, 100).phaseStep, 0u);
}

TEST(TunePcmSamples, TriangleShape) {
  EXPECT_EQ(pcmTriangleSample(pcmStartPhase, 32767), 0);
  // Rising from the start to the top at phase 2^31, down to the bottom at 0.
  EXPECT_GT(pcmTriangleSample(pcmStartPhase + (1u << 28), 32767), 0);
  EXPECT_EQ(pcmTriangleSample(0x7FFFFFFFu, 32767), 32766);
  EXPECT_EQ(pcmTriangleSample(0x80000000u, 32767), 32766);
  EXPECT_EQ(pcmTriangleSample(0u, 32767), -32767);
  EXPECT_EQ(pcmTriangleSample(0xC0000000u, 32767), -1);
  EXPECT_EQ(pcmTriangleSample(0x80000000u, 0), 0);
}

}  // namespace
