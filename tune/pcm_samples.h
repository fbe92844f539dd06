#pragma once
// PCM sample encoding and the triangle-wave tone that the PCM device writes.
#include <cstdint>

// Writes one sample; gives the bytes written.
using SampleWriter = unsigned (*)(uint8_t *destination, int16_t amplitude);

enum PcmAmplitudeFormat {
  PCM_FMT_S8 = 0,
  PCM_FMT_U8 = 1,
  PCM_FMT_S16N = 2,
  PCM_FMT_U16N = 3,
  PCM_FMT_S16B = 4,
  PCM_FMT_U16B = 5,
  PCM_FMT_S16L = 6,
  PCM_FMT_U16L = 7,
  PCM_FMT_ULAW = 8,
  PCM_FMT_ALAW = 9,
  PCM_FMT_UNKNOWN = 10,
};

// The writer of an amplitude format; above the known ones a warning and the
// writer that writes nothing.
SampleWriter getPcmSampleWriter(int amplitudeFormat);

uint8_t encodeMuLawSample(int16_t amplitude);
uint8_t encodeALawSample(int16_t amplitude);

// The shape of one tone at a sample rate.
struct PcmTone {
  uint64_t sampleCount;  // extended to a whole period when sounding
  uint32_t phaseStep;    // 0: silence
  int amplitude;
};

// duration x rate / 1000 samples; for a nonzero frequency the phase step,
// the amplitude of the volume (percent, at most 100) and the count extended
// so the tone ends where a period ends.
PcmTone makePcmTone(unsigned duration, int sampleRate, float frequency, unsigned volume);

// The triangle wave's sample at a phase (2^30 is its rising zero).
int16_t pcmTriangleSample(uint32_t phase, int amplitude);

constexpr uint32_t pcmStartPhase = UINT32_C(1) << 30;
