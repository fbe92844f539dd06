// Sample writers for every amplitude format, mu-law and A-law companding,
// and the triangle tone.
#include "tune/pcm_samples.h"

#include <cmath>

#include "core/log.h"

namespace {

// Flipping the top bit moves the signed range up by 32768: -32768 becomes 0, 0 becomes 32768 and
// 32767 becomes 65535.
uint16_t toUnsigned(int16_t amplitude) { return static_cast<uint16_t>(static_cast<uint16_t>(amplitude) ^ 0x8000u); }

// Keeps the high byte and drops the low one, so -256 is written as 0xFF.
unsigned writeSigned8(uint8_t *destination, int16_t amplitude) {
  destination[0] = static_cast<uint8_t>(static_cast<uint16_t>(amplitude) >> 8);
  return 1;
}

unsigned writeUnsigned8(uint8_t *destination, int16_t amplitude) {
  destination[0] = static_cast<uint8_t>(toUnsigned(amplitude) >> 8);
  return 1;
}

unsigned writeBigEndian(uint8_t *destination, uint16_t value) {
  destination[0] = static_cast<uint8_t>(value >> 8);
  destination[1] = static_cast<uint8_t>(value);
  return 2;
}

unsigned writeLittleEndian(uint8_t *destination, uint16_t value) {
  destination[0] = static_cast<uint8_t>(value);
  destination[1] = static_cast<uint8_t>(value >> 8);
  return 2;
}

unsigned writeSigned16Big(uint8_t *destination, int16_t amplitude) {
  return writeBigEndian(destination, static_cast<uint16_t>(amplitude));
}

unsigned writeUnsigned16Big(uint8_t *destination, int16_t amplitude) {
  return writeBigEndian(destination, toUnsigned(amplitude));
}

unsigned writeSigned16Little(uint8_t *destination, int16_t amplitude) {
  return writeLittleEndian(destination, static_cast<uint16_t>(amplitude));
}

unsigned writeUnsigned16Little(uint8_t *destination, int16_t amplitude) {
  return writeLittleEndian(destination, toUnsigned(amplitude));
}

constexpr bool bigEndianMachine = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

unsigned writeSigned16Native(uint8_t *destination, int16_t amplitude) {
  return bigEndianMachine ? writeSigned16Big(destination, amplitude) : writeSigned16Little(destination, amplitude);
}

unsigned writeUnsigned16Native(uint8_t *destination, int16_t amplitude) {
  return bigEndianMachine ? writeUnsigned16Big(destination, amplitude) : writeUnsigned16Little(destination, amplitude);
}

unsigned writeMuLaw(uint8_t *destination, int16_t amplitude) {
  destination[0] = encodeMuLawSample(amplitude);
  return 1;
}

unsigned writeALaw(uint8_t *destination, int16_t amplitude) {
  destination[0] = encodeALawSample(amplitude);
  return 1;
}

// The 0 it returns as a sample size is what makes openPcm refuse an unknown format.
unsigned writeNothing(uint8_t *, int16_t) { return 0; }

// Indexed directly by PcmAmplitudeFormat, so the order must follow the enumerators, with
// writeNothing last.
constexpr SampleWriter sampleWriters[] = {
    writeSigned8,     writeUnsigned8,     writeSigned16Native, writeUnsigned16Native,
    writeSigned16Big, writeUnsigned16Big, writeSigned16Little, writeUnsigned16Little,
    writeMuLaw,       writeALaw,          writeNothing,
};

constexpr double twoTo32 = 4294967296.0;

// frequency x 2^32 / rate, reduced modulo 2^32 without an out-of-range cast.
uint32_t phaseStepOf(float frequency, int sampleRate) {
  if (sampleRate <= 0) return 0;
  // The step is the share of a period that one sample covers, with 2^32 as the full period. 440 Hz
  // at 44100 gives 42852281.
  double scaled = static_cast<double>(frequency) * twoTo32 / sampleRate;
  if (!(scaled >= 1.0)) return 0;  // also NaN
  if (scaled >= 18446744073709551616.0) scaled = std::fmod(scaled, twoTo32);
  // Going through 64 bits makes the cast defined for values of 2^32 and more; narrowing then keeps
  // the low 32 bits, which is the reduction.
  return static_cast<uint32_t>(static_cast<uint64_t>(scaled));
}

}  // namespace

SampleWriter getPcmSampleWriter(int amplitudeFormat) {
  if (amplitudeFormat < 0 || amplitudeFormat > PCM_FMT_UNKNOWN) {
    logPrintf(LOG_WARNING, "unsupported PCM format: %d", amplitudeFormat);
    amplitudeFormat = PCM_FMT_UNKNOWN;
  }
  return sampleWriters[amplitudeFormat];
}

uint8_t encodeMuLawSample(int16_t amplitude) {
  const bool negative = amplitude < 0;
  uint16_t magnitude = static_cast<uint16_t>(amplitude);
  // Negating in unsigned arithmetic lets -32768 become 32768 without overflow.
  if (negative) magnitude = static_cast<uint16_t>(-magnitude);

  // The bias of 132 guarantees that bit 7 is set, so the loop below finds its leading bit within
  // seven shifts. 32635 is the largest magnitude that still fits in 15 bits with the bias; larger
  // ones are clamped.
  unsigned biased = magnitude < 32636 ? magnitude + 132u : 0x7FFFu;
  unsigned exponent = 7;
  while (exponent > 0 && !(biased & 0x4000u)) {
    biased <<= 1;
    exponent -= 1;
  }

  const unsigned sign = negative ? 0x08u : 0x00u;
  // Mu-law stores the bits inverted. Amplitude 0 is biased to 132 and shifted to 0x4200 with
  // exponent 0 and mantissa 0, so it is written as 0xFF.
  return static_cast<uint8_t>(~(((exponent | sign) << 4) | ((biased >> 10) & 0x0Fu)));
}

uint8_t encodeALawSample(int16_t amplitude) {
  const bool negative = amplitude < 0;
  int16_t value = amplitude;
  if (negative) value = static_cast<int16_t>(-static_cast<uint16_t>(value));

  unsigned exponent = 7;
  while (exponent > 0 && !(static_cast<uint16_t>(value) & 0x4000u)) {
    value = static_cast<int16_t>(static_cast<uint16_t>(value) << 1);
    exponent -= 1;
  }
  // The lowest segment has no implied leading bit, so the last shift is taken back. Amplitude 100
  // has become 12800, is halved to 6400 and yields mantissa 6, a step of 16.
  if (exponent == 0) value = static_cast<int16_t>(value >> 1);

  unsigned byte = (exponent << 4) | ((static_cast<unsigned>(value) >> 10) & 0x0Fu);
  if (negative) byte += 0x80u;
  return static_cast<uint8_t>(byte ^ 0x55u);
}

PcmTone makePcmTone(unsigned duration, int sampleRate, float frequency, unsigned volume) {
  PcmTone tone = {};
  // 64 bits: a long tone at a high rate passes 2^32 samples.
  tone.sampleCount = static_cast<uint64_t>(duration) * static_cast<uint64_t>(sampleRate > 0 ? sampleRate : 0) / 1000;
  tone.phaseStep = phaseStepOf(frequency, sampleRate);
  // Silence has no period to complete, so its count stays as computed and its amplitude 0.
  if (!tone.phaseStep) return tone;

  if (volume > 100) volume = 100;
  // The volume is squared, so 50 percent gives 8191, a quarter of full scale. The clamp above
  // keeps the product within 32 bits.
  tone.amplitude = static_cast<int>(volume * volume * 32767 / 10000);

  // Up to where the phase next wraps, so the tone ends on a whole period.
  const uint32_t step = tone.phaseStep;
  // The distance from the phase reached to the next wrap, modulo 2^32, so narrowing the count
  // loses nothing. With a step of 2^30 and 5 samples, 3 steps are left, which makes 8 samples or
  // two periods.
  const uint32_t left = 0u - step * static_cast<uint32_t>(tone.sampleCount);
  tone.sampleCount += left / step;
  return tone;
}

int16_t pcmTriangleSample(uint32_t phase, int amplitude) {
  const int32_t value = static_cast<int32_t>(phase);
  // The exclusive or folds the second half of the period back down, and the subtraction centres
  // the wave on zero.
  int32_t sample = (value ^ (value >> 31)) - (INT32_C(1) << 30);
  sample >>= 14;
  // The first shift leaves -65536 to 65535, so an amplitude of up to 32767 cannot overflow 32 bits
  // here.
  sample *= amplitude;
  sample >>= 16;
  return static_cast<int16_t>(sample);
}
