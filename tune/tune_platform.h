#pragma once
// The tone devices' platform services. Portable code reaches them through
// the installed record: the Linux one unless a test installs another (the
// DOS one on the simulated PC, or a recording fake).
#include <cstdint>

#include "core/installed_record.h"

struct TunePlatformOperations {
  const char *name;
  // Bit n set: device index n can be selected.
  unsigned selectableDevices;

  struct Beeper {
    // A handle, or null after logging why at the level.
    void *(*open)(int errorLevel);
    void (*close)(void *beeper);
    // A beep the platform plays by itself; false when there is none.
    bool (*asynchronousBeep)(void *beeper, unsigned long frequency, int duration);
    // Starts the speaker sounding; false when it cannot.
    bool (*start)(void *beeper, unsigned long frequency);
    void (*stop)(void *beeper);
    // A beep that returns when it is over; false when there is none.
    bool (*synchronousBeep)(void *beeper, unsigned long frequency, int duration);
  } beeper;

  struct Pcm {
    void *(*open)(int errorLevel);
    // Plays what is still buffered, then closes.
    void (*close)(void *pcm);
    int (*getBlockSize)(void *pcm);
    int (*getSampleRate)(void *pcm);
    int (*getChannelCount)(void *pcm);
    int (*getAmplitudeFormat)(void *pcm);
    bool (*writeBlock)(void *pcm, const uint8_t *bytes, int count);
  } pcm;

  struct Midi {
    void *(*open)(int errorLevel);
    void (*close)(void *midi);
    bool (*setInstrument)(void *midi, uint8_t channel, uint8_t instrument);
    bool (*beginBlock)(void *midi);
    bool (*endBlock)(void *midi);
    bool (*startNote)(void *midi, uint8_t channel, uint8_t note, uint8_t volume);
    bool (*stopNote)(void *midi, uint8_t channel);
    bool (*insertWait)(void *midi, int duration);
    bool (*flush)(void *midi);
  } midi;

  struct Fm {
    bool (*enablePorts)(int errorLevel);
    void (*disablePorts)();
    bool (*testCard)(int errorLevel);
    void (*playTone)(unsigned channel, unsigned long frequency, int duration, unsigned volume);
  } fm;
};

extern const TunePlatformOperations posixTunePlatform;
// Built into the DOS targets only.
extern const TunePlatformOperations dosTunePlatform;

extern InstalledRecord<TunePlatformOperations> installedTunePlatform;
inline const TunePlatformOperations &getTunePlatform() { return installedTunePlatform.get(); }

// Installs another record for the life of the scope.
using TunePlatformScope = InstalledRecordScope<TunePlatformOperations, installedTunePlatform>;

// A tone's frequency in whole hertz, truncated; what no device can sound
// (below 1 Hz, not a number) is 0, silence.
unsigned long wholeHertz(float frequency);

// The timer's input clock divided by the frequency, kept within the
// counter's range: 1 to 65535, never wrapped.
uint16_t speakerDivisor(uint32_t clock, unsigned long frequency);
