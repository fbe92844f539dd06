// The MIDI tone device: each tone a note on channel 0, held for its length.
#include <memory>

#include "core/log.h"
#include "tables/preferences/preferences.h"
#include "tune/notes.h"
#include "tune/tune.h"
#include "tune/tune_platform.h"

namespace {

// The state behind the opaque ToneDevice pointer: the platform's own handle and the channel that
// both the instrument and the notes use.
struct MidiDevice {
  void *midi;
  uint8_t channel;
};

const TunePlatformOperations::Midi &platformMidi() { return getTunePlatform().midi; }

MidiDevice *midiDevice(ToneDevice *device) { return reinterpret_cast<MidiDevice *>(device); }

ToneDevice *openMidi(int errorLevel) {
  auto device = std::make_unique<MidiDevice>();
  device->channel = 0;
  device->midi = platformMidi().open(errorLevel);
  if (!device->midi) {
    logPrintf(LOG_DEBUG, "MIDI not available");
    return nullptr;
  }

  // The instrument is sent once, at opening, so a later change of the preference isn't picked up
  // by this open device. The volume, by contrast, is read for each note.
  platformMidi().setInstrument(device->midi, device->channel, prefs.midiInstrument);
  logPrintf(LOG_DEBUG, "MIDI enabled");
  return reinterpret_cast<ToneDevice *>(device.release());
}

void closeMidi(ToneDevice *toneDevice) {
  std::unique_ptr<MidiDevice> device(midiDevice(toneDevice));
  // The platform handle is closed while the device that holds it still exists; the unique_ptr
  // frees the device at the end of the function.
  platformMidi().close(device->midi);
  logPrintf(LOG_DEBUG, "MIDI disabled");
}

bool playMidiNote(ToneDevice *toneDevice, int duration, int note) {
  MidiDevice *device = midiDevice(toneDevice);
  const TunePlatformOperations::Midi &platform = platformMidi();
  logPrintf(LOG_DEBUG, "tone: MSecs:%u Note:%u", static_cast<unsigned>(duration), static_cast<unsigned>(note));

  // Each note or rest is a block of its own. The wait between startNote and stopNote gives the
  // note its length, so their order matters. Note 0 is a rest here and adds only the wait.
  platform.beginBlock(device->midi);
  if (note) {
    platform.startNote(device->midi, device->channel, static_cast<uint8_t>(note), prefs.midiVolume);
    platform.insertWait(device->midi, duration);
    platform.stopNote(device->midi, device->channel);
  } else {
    platform.insertWait(device->midi, duration);
  }
  platform.endBlock(device->midi);
  return true;
}

// Pitch is reduced to a note number, so frequencies between two notes are not reproduced exactly.
// If the number comes out as 0, playMidiNote treats it as a rest.
bool playMidiTone(ToneDevice *device, int duration, float frequency) {
  return playMidiNote(device, duration, getNearestNote(frequency));
}

bool flushMidi(ToneDevice *device) { return platformMidi().flush(midiDevice(device)->midi); }

}  // namespace

const ToneDeviceMethods midiMethods = {
    .openToneDevice = openMidi,
    .closeToneDevice = closeMidi,
    .playTone = playMidiTone,
    .playNote = playMidiNote,
    .flushTones = flushMidi,
};
