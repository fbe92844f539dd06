// The beeper: tones on the PC speaker, timed by the wait loop.
#include "core/log.h"
#include "core/loop/wait.h"
#include "tune/notes.h"
#include "tune/tune.h"
#include "tune/tune_platform.h"

namespace {

const TunePlatformOperations::Beeper &platformBeeper() { return getTunePlatform().beeper; }

void *beeperState(ToneDevice *device) { return device; }

ToneDevice *openBeeper(int errorLevel) {
  void *beeper = platformBeeper().open(errorLevel);
  if (!beeper) {
    logPrintf(LOG_DEBUG, "beeper not available");
    return nullptr;
  }
  logPrintf(LOG_DEBUG, "beeper enabled");
  return static_cast<ToneDevice *>(beeper);
}

void closeBeeper(ToneDevice *device) {
  // The tone is stopped while the handle is still open, because after close there is nothing left
  // to silence it through.
  platformBeeper().stop(beeperState(device));
  platformBeeper().close(beeperState(device));
  logPrintf(LOG_DEBUG, "beeper disabled");
}

// Tries three ways of sounding in turn. Where the platform accepts an asynchronous tone, or else a
// plain start, this waits out the duration and then stops the speaker itself. Only when both are
// refused does it leave the whole tone to synchronousBeep, whose result is then the result of the
// call.
bool beep(void *beeper, unsigned long frequency, int duration) {
  const TunePlatformOperations::Beeper &platform = platformBeeper();

  if (platform.asynchronousBeep(beeper, frequency, duration)) {
    waitMilliseconds(duration);
    platform.stop(beeper);
    return true;
  }

  if (platform.start(beeper, frequency)) {
    waitMilliseconds(duration);
    platform.stop(beeper);
    return true;
  }

  return platform.synchronousBeep(beeper, frequency, duration);
}

bool playBeeperTone(ToneDevice *device, int duration, float frequency) {
  const unsigned long hertz = wholeHertz(frequency);
  logPrintf(LOG_DEBUG, "tone: MSecs:%u Freq:%lu", static_cast<unsigned>(duration), hertz);

  // Zero hertz is a rest: the time passes in the wait loop and the speaker is not touched.
  if (!hertz) {
    waitMilliseconds(duration);
    return true;
  }
  return beep(beeperState(device), hertz, duration);
}

bool playBeeperNote(ToneDevice *device, int duration, int note) {
  return playBeeperTone(device, duration, getNoteFrequency(static_cast<uint8_t>(note)));
}

// No tones are queued in this device, so there is nothing to push out.
bool flushBeeper(ToneDevice *) { return true; }

}  // namespace

const ToneDeviceMethods beeperMethods = {
    .openToneDevice = openBeeper,
    .closeToneDevice = closeBeeper,
    .playTone = playBeeperTone,
    .playNote = playBeeperNote,
    .flushTones = flushBeeper,
};
