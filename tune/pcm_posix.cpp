// PCM on Linux: ALSA's "default" device. A block is one period; an underrun
// is recovered and the block written again; closing drains what is queued.
#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <new>

#include "core/log.h"
#include "tune/pcm_samples.h"
#include "tune/tune_posix.h"

namespace {

constexpr const char *pcmDeviceName = "default";
constexpr unsigned pcmSampleRate = 44100;
constexpr unsigned pcmChannelCount = 1;
constexpr unsigned pcmLatency = 100000;  // microseconds
// One channel of 16-bit samples. This must change together with pcmChannelCount and the format
// given to ALSA, since block sizes and write positions are computed from it.
constexpr int bytesPerFrame = 2;

struct AlsaPcm {
  snd_pcm_t *pcm;
  int blockSize;
};

// Receives the ALSA library's own messages, which would otherwise go to standard error. Text
// beyond 511 characters is cut off, and an error of 0 means there is no error text to add.
void logAlsaMessage(const char *file, int line, const char *function, int error, const char *format, ...) {
  char message[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof(message), format, arguments);
  va_end(arguments);
  if (error) {
    logPrintf(LOG_DEBUG, "ALSA: %s: %s: %s", function, message, snd_strerror(error));
  } else {
    logPrintf(LOG_DEBUG, "ALSA: %s: %s", function, message);
  }
}

}  // namespace

void routeAlsaMessagesToLog() { snd_lib_error_set_handler(logAlsaMessage); }

void *openAlsaPcm(int errorLevel) {
  // Set before the open so that messages from the open itself are caught too.
  routeAlsaMessagesToLog();

  snd_pcm_t *pcm = nullptr;
  // Mode 0 opens the device blocking, so a write waits for room in the buffer.
  int error = snd_pcm_open(&pcm, pcmDeviceName, SND_PCM_STREAM_PLAYBACK, 0);
  if (error < 0) {
    logPrintf(errorLevel, "PCM open error: %s: %s", pcmDeviceName, snd_strerror(error));
    return nullptr;
  }

  // The 1 lets ALSA resample, so hardware that runs at another rate can still accept 44100.
  error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, pcmChannelCount, pcmSampleRate, 1,
                             pcmLatency);
  snd_pcm_uframes_t bufferFrames = 0;
  snd_pcm_uframes_t periodFrames = 0;
  if (error >= 0) error = snd_pcm_get_params(pcm, &bufferFrames, &periodFrames);
  // The upper limit keeps the byte count within an int: 2^20 frames make 2097152 bytes.
  if (error >= 0 && (periodFrames == 0 || periodFrames > 1u << 20)) error = -EINVAL;
  if (error < 0) {
    logPrintf(errorLevel, "PCM configuration error: %s: %s", pcmDeviceName, snd_strerror(error));
    snd_pcm_close(pcm);
    return nullptr;
  }

  auto *handle = new (std::nothrow) AlsaPcm{pcm, static_cast<int>(periodFrames) * bytesPerFrame};
  // The device is already open here, so it is closed before the null handle is returned.
  if (!handle) {
    logOutOfMemory();
    snd_pcm_close(pcm);
  }
  return handle;
}

void closeAlsaPcm(void *handle) {
  auto *pcm = static_cast<AlsaPcm *>(handle);
  // Draining waits until the queued frames have been played; closing alone would drop them.
  snd_pcm_drain(pcm->pcm);
  snd_pcm_close(pcm->pcm);
  delete pcm;
}

int getAlsaPcmBlockSize(void *handle) { return static_cast<AlsaPcm *>(handle)->blockSize; }

int getAlsaPcmSampleRate(void *) { return pcmSampleRate; }

int getAlsaPcmChannelCount(void *) { return pcmChannelCount; }

int getAlsaPcmAmplitudeFormat(void *) { return PCM_FMT_S16N; }

bool writeAlsaPcmBlock(void *handle, const uint8_t *bytes, int count) {
  auto *pcm = static_cast<AlsaPcm *>(handle);
  // ALSA counts frames, not bytes: a block of 2048 bytes is 1024 frames.
  snd_pcm_uframes_t left = static_cast<snd_pcm_uframes_t>(count / bytesPerFrame);

  while (left) {
    snd_pcm_sframes_t written = snd_pcm_writei(pcm->pcm, bytes, left);
    if (written < 0) {
      // An underrun or a suspend: prepare the device again and go on.
      const int error = snd_pcm_recover(pcm->pcm, static_cast<int>(written), 1);
      if (error < 0) {
        logPrintf(LOG_ERR, "PCM write error: %s: %s", pcmDeviceName, snd_strerror(error));
        return false;
      }
      // bytes and left are unchanged, so the same frames are offered again.
      continue;
    }
    // A write may take fewer frames than asked, so the pointer moves on in bytes and the remainder
    // shrinks in frames.
    bytes += written * bytesPerFrame;
    left -= static_cast<snd_pcm_uframes_t>(written);
  }
  return true;
}
