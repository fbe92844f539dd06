#pragma once
// The tune engine: plays tone lists on the selected tone device, opening it
// on first use and closing it once it has been idle for 2000 ms. Requests
// are carried out at once, in the caller's context.
#include "tune/tone_types.h"

struct ToneDevice;

struct ToneDeviceMethods {
  ToneDevice *(*openToneDevice)(int errorLevel);
  void (*closeToneDevice)(ToneDevice *device);
  bool (*playTone)(ToneDevice *device, int duration, float frequency);
  bool (*playNote)(ToneDevice *device, int duration, int note);
  bool (*flushTones)(ToneDevice *device);
};

extern const ToneDeviceMethods beeperMethods;
extern const ToneDeviceMethods pcmMethods;
extern const ToneDeviceMethods midiMethods;
extern const ToneDeviceMethods fmMethods;

// Device indexes, as the "tune-device" preference numbers them.
enum TuneDeviceIndex {
  TUNE_DEVICE_INDEX_BEEPER = 0,
  TUNE_DEVICE_INDEX_PCM = 1,
  TUNE_DEVICE_INDEX_MIDI = 2,
  TUNE_DEVICE_INDEX_FM = 3,
};

enum TuneRequestType {
  TUNE_REQUEST_SELECT = 0,
  TUNE_REQUEST_NOTES = 1,
  TUNE_REQUEST_FREQUENCIES = 2,
  TUNE_REQUEST_WAIT = 3,
  TUNE_REQUEST_SYNCHRONIZE = 4,
};

struct TuneRequest {
  int type;
  void *argument;
};

// False for a device this platform cannot sound.
bool selectTuneDevice(int device);
void tunePlayNotes(const TuneNote *notes);
void tunePlayFrequencies(const ToneElement *elements);
void tuneWait(int milliseconds);
// False when a play request since the last synchronization stopped (no
// device, a tone or a block that could not be played), or when the
// synchronization itself could not be asked for.
bool tuneSynchronize();
// Carries out a request and frees it; null closes the device.
void handleTuneRequest(TuneRequest *request);

// Lowers the level of the device's open messages to debug.
void suppressTuneDeviceOpenErrors();

// The milliseconds of silence after which the device is closed.
constexpr int tuneDeviceIdleMilliseconds = 2000;
