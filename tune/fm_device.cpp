// The FM tone device: tones on a synthesiser chip at I/O ports.
#include <memory>

#include "core/log.h"
#include "core/loop/wait.h"
#include "tables/preferences/preferences.h"
#include "tune/notes.h"
#include "tune/tune.h"
#include "tune/tune_platform.h"

namespace {

// The state behind the opaque ToneDevice pointer; openFm allocates it and closeFm frees it.
struct FmDevice {
  uint8_t channel;
};

const TunePlatformOperations::Fm &platformFm() { return getTunePlatform().fm; }

ToneDevice *openFm(int errorLevel) {
  auto device = std::make_unique<FmDevice>();
  device->channel = 0;

  // The ports must be enabled before the card can be tested. If the test fails they are disabled
  // again, and the unique_ptr frees the device; only on success does release hand it to the
  // caller.
  if (platformFm().enablePorts(LOG_DEBUG)) {
    if (platformFm().testCard(LOG_DEBUG)) {
      logPrintf(LOG_DEBUG, "FM enabled");
      return reinterpret_cast<ToneDevice *>(device.release());
    }
    platformFm().disablePorts();
  }

  logPrintf(LOG_DEBUG, "FM not available");
  return nullptr;
}

void closeFm(ToneDevice *toneDevice) {
  // Takes ownership back from the caller, so the device is freed on return and the pointer must
  // not be used again.
  std::unique_ptr<FmDevice> device(reinterpret_cast<FmDevice *>(toneDevice));
  platformFm().disablePorts();
  logPrintf(LOG_DEBUG, "FM disabled");
}

bool playFmTone(ToneDevice *toneDevice, int duration, float frequency) {
  const FmDevice *device = reinterpret_cast<FmDevice *>(toneDevice);
  const unsigned long hertz = wholeHertz(frequency);
  logPrintf(LOG_DEBUG, "tone: MSecs:%u Freq:%lu", static_cast<unsigned>(duration), hertz);

  // Zero hertz is a rest and is only waited out. For a sounding tone the volume is read from the
  // preferences each time, so a change applies from the next tone.
  if (!hertz) {
    waitMilliseconds(duration);
  } else {
    platformFm().playTone(device->channel, hertz, duration, prefs.fmVolume);
  }
  return true;
}

bool playFmNote(ToneDevice *device, int duration, int note) {
  return playFmTone(device, duration, getNoteFrequency(static_cast<uint8_t>(note)));
}

bool flushFm(ToneDevice *) { return true; }

}  // namespace

const ToneDeviceMethods fmMethods = {
    .openToneDevice = openFm,
    .closeToneDevice = closeFm,
    .playTone = playFmTone,
    .playNote = playFmNote,
    .flushTones = flushFm,
};
