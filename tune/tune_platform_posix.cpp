// The tone services on Linux: the kernel's PC speaker, ALSA PCM and the ALSA
// sequencer. No FM chip is reachable without raw port access, which vornix
// never takes, so FM cannot be selected.
#include "core/log.h"
#include "tune/tune.h"
#include "tune/tune_platform.h"
#include "tune/tune_posix.h"

namespace {

// Fills the record of function pointers that reaches the tone services on Linux. The beeper, PCM
// and MIDI groups each open with a function that returns an untyped handle, which the group's
// other functions take as their first argument. Where Linux offers nothing, small stubs here do
// nothing or return false, so those entries still hold a function and not null.
bool noBeepService(void *, unsigned long, int) { return false; }

// The one stub that reports anything: it logs at the level its caller chose before returning
// false.
bool noFmPorts(int errorLevel) {
  logPrintf(errorLevel, "FM synthesis not supported.");
  return false;
}

void noFmPortsToDisable() {}

bool noFmCard(int) { return false; }

void noFmTone(unsigned, unsigned long, int, unsigned) {}

}  // namespace

// Each shift is done before the ors, so selectableDevices holds one bit per device index, with no
// FM bit. Both beep entries share one stub, leaving start and stop to sound the beeper.
const TunePlatformOperations posixTunePlatform = {
    .name = "Linux",
    .selectableDevices = 1u << TUNE_DEVICE_INDEX_BEEPER | 1u << TUNE_DEVICE_INDEX_PCM | 1u << TUNE_DEVICE_INDEX_MIDI,
    .beeper =
        {
            .open = openLinuxBeeper,
            .close = closeLinuxBeeper,
            .asynchronousBeep = noBeepService,
            .start = startLinuxBeeper,
            .stop = stopLinuxBeeper,
            .synchronousBeep = noBeepService,
        },
    .pcm =
        {
            .open = openAlsaPcm,
            .close = closeAlsaPcm,
            .getBlockSize = getAlsaPcmBlockSize,
            .getSampleRate = getAlsaPcmSampleRate,
            .getChannelCount = getAlsaPcmChannelCount,
            .getAmplitudeFormat = getAlsaPcmAmplitudeFormat,
            .writeBlock = writeAlsaPcmBlock,
        },
    .midi =
        {
            .open = openAlsaMidi,
            .close = closeAlsaMidi,
            .setInstrument = setAlsaMidiInstrument,
            .beginBlock = beginAlsaMidiBlock,
            .endBlock = endAlsaMidiBlock,
            .startNote = startAlsaMidiNote,
            .stopNote = stopAlsaMidiNote,
            .insertWait = insertAlsaMidiWait,
            .flush = flushAlsaMidi,
        },
    .fm =
        {
            .enablePorts = noFmPorts,
            .disablePorts = noFmPortsToDisable,
            .testCard = noFmCard,
            .playTone = noFmTone,
        },
};
