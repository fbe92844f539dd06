// The tone services on DOS: the PC speaker through timer channel 2 and the
// speaker gate; no PCM, MIDI or FM service.
#include <new>

#include "core/dos/ports.h"
#include "core/log.h"
#include "tune/tune.h"
#include "tune/tune_platform.h"

namespace {

// The timer clock as the speaker code has always divided it.
constexpr uint32_t speakerClock = 0x123456;
constexpr uint16_t timerDataPort = 0x42;
constexpr uint16_t timerControlPort = 0x43;
constexpr uint16_t speakerGatePort = 0x61;
// Channel 2, low byte then high byte, square wave, binary.
constexpr uint8_t channel2SquareWave = 0xB6;
// Bit 0 gates timer channel 2 and bit 1 passes its output to the speaker, so both are needed for
// sound.
constexpr uint8_t speakerBits = 0x03;

void *openSpeaker(int) {
  // The speaker is always there; the handle carries nothing.
  auto *handle = new (std::nothrow) unsigned char(0);
  // Null here means that memory ran out, not that a speaker is missing.
  if (!handle) logOutOfMemory();
  return handle;
}

void closeSpeaker(void *beeper) { delete static_cast<unsigned char *>(beeper); }

// Fills both beep entries. False tells the caller that there is no such service, which leaves
// start and stop as the way to sound a tone.
bool noBeepService(void *, unsigned long, int) { return false; }

void stopSpeaker(void *) {
  // The port's other bits control unrelated hardware, so they are read and written back unchanged.
  const uint8_t gate = dos::readPortByte(speakerGatePort);
  dos::writePortByte(speakerGatePort, static_cast<uint8_t>(gate & ~speakerBits));
}

bool startSpeaker(void *beeper, unsigned long frequency) {
  // Without this case speakerDivisor would turn 0 into 65535, a low tone of about 18 Hz where
  // silence is wanted.
  if (!frequency) {
    stopSpeaker(beeper);
    return true;
  }

  // For 440 Hz, 1193046 / 440 gives 2711, or 0x0A97: first 0x97 is written, then 0x0A.
  const uint16_t divisor = speakerDivisor(speakerClock, frequency);
  // The control byte comes first: it prepares the channel to take the two divisor bytes, low then
  // high. Another order would load a wrong count.
  dos::writePortByte(timerControlPort, channel2SquareWave);
  dos::writePortByte(timerDataPort, static_cast<uint8_t>(divisor));
  dos::writePortByte(timerDataPort, static_cast<uint8_t>(divisor >> 8));
  // The gate is opened after the divisor is loaded, so the speaker does not start on the previous
  // tone's pitch.
  const uint8_t gate = dos::readPortByte(speakerGatePort);
  dos::writePortByte(speakerGatePort, static_cast<uint8_t>(gate | speakerBits));
  return true;
}

// The null return makes openPcm stop before it asks for block size or format. The entries that
// follow still fill the record, so no pointer in it is null.
void *openNoPcm(int errorLevel) {
  logPrintf(errorLevel, "PCM device not supported.");
  return nullptr;
}

void closeNothing(void *) {}
int noBlockSize(void *) { return 256; }
int noSampleRate(void *) { return 8000; }
int noChannelCount(void *) { return 1; }
// The value of PCM_FMT_UNKNOWN, whose writer produces no bytes.
int noAmplitudeFormat(void *) { return 10; }
bool noBlockWrite(void *, const uint8_t *, int) { return false; }

void *openNoMidi(int errorLevel) {
  logPrintf(errorLevel, "MIDI device not supported.");
  return nullptr;
}

// This and the next four functions do nothing and report success; openNoMidi gives no handle to
// use them with.
bool midiDone(void *) { return true; }
bool midiInstrumentDone(void *, uint8_t, uint8_t) { return true; }
bool midiNoteDone(void *, uint8_t, uint8_t, uint8_t) { return true; }
bool midiStopDone(void *, uint8_t) { return true; }
bool midiWaitDone(void *, int) { return true; }

// False from both the port and the card check reports that FM is absent.
bool noFmPorts(int) { return false; }
void noFmPortsToDisable() {}
bool noFmCard(int) { return false; }
void noFmTone(unsigned, unsigned long, int, unsigned) {}

}  // namespace

// With only the beeper's bit set, selectTuneDevice returns false for PCM, MIDI and FM. The
// initializers must stay in the order in which the struct declares its members.
const TunePlatformOperations dosTunePlatform = {
    .name = "DOS",
    .selectableDevices = 1u << TUNE_DEVICE_INDEX_BEEPER,
    .beeper =
        {
            .open = openSpeaker,
            .close = closeSpeaker,
            .asynchronousBeep = noBeepService,
            .start = startSpeaker,
            .stop = stopSpeaker,
            .synchronousBeep = noBeepService,
        },
    .pcm =
        {
            .open = openNoPcm,
            .close = closeNothing,
            .getBlockSize = noBlockSize,
            .getSampleRate = noSampleRate,
            .getChannelCount = noChannelCount,
            .getAmplitudeFormat = noAmplitudeFormat,
            .writeBlock = noBlockWrite,
        },
    .midi =
        {
            .open = openNoMidi,
            .close = closeNothing,
            .setInstrument = midiInstrumentDone,
            .beginBlock = midiDone,
            .endBlock = midiDone,
            .startNote = midiNoteDone,
            .stopNote = midiStopDone,
            .insertWait = midiWaitDone,
            .flush = midiDone,
        },
    .fm =
        {
            .enablePorts = noFmPorts,
            .disablePorts = noFmPortsToDisable,
            .testCard = noFmCard,
            .playTone = noFmTone,
        },
};
