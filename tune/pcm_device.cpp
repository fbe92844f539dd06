// The PCM tone device: triangle-wave tones written block by block.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/log.h"
#include "tables/preferences/preferences.h"
#include "tune/notes.h"
#include "tune/pcm_samples.h"
#include "tune/tune.h"
#include "tune/tune_platform.h"

namespace {

// The state behind a ToneDevice handle. length counts the bytes already filled in block and stays
// below blockSize between calls. A partly filled block is carried over to the next tone, so
// consecutive tones join without padding.
struct PcmDevice {
  void *pcm;
  int blockSize;
  int sampleRate;
  int channelCount;
  int amplitudeFormat;
  std::vector<uint8_t> block;
  int length;
  SampleWriter writer;
};

const TunePlatformOperations::Pcm &platformPcm() { return getTunePlatform().pcm; }

// Valid only for handles that openPcm released, since ToneDevice is just an opaque name for this
// struct.
PcmDevice *pcmDevice(ToneDevice *device) { return reinterpret_cast<PcmDevice *>(device); }

// A full block goes to the platform, which empties it whether or not it
// could be written.
bool writeFullBlock(PcmDevice *device) {
  const bool written = platformPcm().writeBlock(device->pcm, device->block.data(), device->length);
  device->length = 0;
  return written;
}

// Writes one frame: the sample is encoded once, then its bytes are copied for the other channels.
// There is no bounds check because openPcm accepts only blocks that hold a whole number of frames,
// so length meets blockSize exactly.
bool writeSample(PcmDevice *device, int16_t amplitude) {
  uint8_t *start = device->block.data() + device->length;
  const unsigned size = device->writer(start, amplitude);
  device->length += static_cast<int>(size);

  for (int channel = 1; channel < device->channelCount; channel += 1) {
    std::memcpy(device->block.data() + device->length, start, size);
    device->length += static_cast<int>(size);
  }

  if (device->length >= device->blockSize) return writeFullBlock(device);
  return true;
}

ToneDevice *openPcm(int errorLevel) {
  const TunePlatformOperations::Pcm &platform = platformPcm();
  // The unique_ptr frees the struct on the failing paths; only a successful open releases it to
  // the caller.
  auto device = std::make_unique<PcmDevice>();

  device->pcm = platform.open(errorLevel);
  if (device->pcm) {
    device->blockSize = platform.getBlockSize(device->pcm);
    device->sampleRate = platform.getSampleRate(device->pcm);
    device->channelCount = platform.getChannelCount(device->pcm);
    device->amplitudeFormat = platform.getAmplitudeFormat(device->pcm);
    device->writer = getPcmSampleWriter(device->amplitudeFormat);

    uint8_t probe[2];
    // The writer's return value tells the bytes per sample. Two channels of 16 bits give 4, which
    // fits a block of 1024. An unknown format gives 0 and is refused below, before the remainder
    // could divide by zero.
    const unsigned sampleSize =
        device->writer(probe, 0) * static_cast<unsigned>(device->channelCount > 0 ? device->channelCount : 0);
    if (!sampleSize || device->blockSize <= 0 || device->blockSize % sampleSize) {
      logPrintf(LOG_ERR, "PCM block size not multiple of sample size: BlkSz:%d SmpSz:%u", device->blockSize,
                sampleSize);
      platform.close(device->pcm);
    } else {
      device->block.assign(static_cast<size_t>(device->blockSize), 0);
      device->length = 0;
      logPrintf(LOG_DEBUG, "PCM enabled: BlkSz:%d Rate:%d ChnCt:%d Fmt:%d", device->blockSize, device->sampleRate,
                device->channelCount, device->amplitudeFormat);
      return reinterpret_cast<ToneDevice *>(device.release());
    }
  }

  logPrintf(LOG_DEBUG, "PCM not available");
  return nullptr;
}

bool flushPcm(ToneDevice *toneDevice) {
  PcmDevice *device = pcmDevice(toneDevice);
  // Only whole blocks are sent: the last one is filled with silence.
  while (device->length > 0) {
    // Silence goes through the writer because it is not a zero byte in every format; unsigned
    // 8-bit silence is 0x80. The loop ends when the block fills and length returns to 0.
    if (!writeSample(device, 0)) return false;
  }
  return true;
}

void closePcm(ToneDevice *toneDevice) {
  std::unique_ptr<PcmDevice> device(pcmDevice(toneDevice));
  // The last partial block must reach the platform before its handle is closed.
  flushPcm(toneDevice);
  platformPcm().close(device->pcm);
  logPrintf(LOG_DEBUG, "PCM disabled");
}

bool playPcmTone(ToneDevice *toneDevice, int duration, float frequency) {
  PcmDevice *device = pcmDevice(toneDevice);
  // Read for each tone, so a changed preference takes effect at the next one.
  unsigned volume = prefs.pcmVolume;
  PcmTone tone = makePcmTone(static_cast<unsigned>(duration > 0 ? duration : 0), device->sampleRate, frequency, volume);

  logPrintf(LOG_DEBUG, "tone: MSecs:%u SmpCt:%ld Freq:%f", static_cast<unsigned>(duration),
            static_cast<long>(tone.sampleCount), static_cast<double>(frequency));

  // A rest still writes its full sample count, which keeps the timing of the notes after it.
  if (!tone.phaseStep) {
    for (uint64_t count = 0; count < tone.sampleCount; count += 1) {
      if (!writeSample(device, 0)) return false;
    }
    return true;
  }

  // Starting at the rising zero, with a count that ends near a whole period, keeps the joints
  // between tones free of large jumps.
  uint32_t phase = pcmStartPhase;
  for (uint64_t count = 0; count < tone.sampleCount; count += 1) {
    if (!writeSample(device, pcmTriangleSample(phase, tone.amplitude))) return false;
    phase += tone.phaseStep;
  }
  return true;
}

bool playPcmNote(ToneDevice *device, int duration, int note) {
  // Note 0 reads frequency 0 and so becomes a rest.
  return playPcmTone(device, duration, getNoteFrequency(static_cast<uint8_t>(note)));
}

}  // namespace

const ToneDeviceMethods pcmMethods = {
    .openToneDevice = openPcm,
    .closeToneDevice = closePcm,
    .playTone = playPcmTone,
    .playNote = playPcmNote,
    .flushTones = flushPcm,
};
