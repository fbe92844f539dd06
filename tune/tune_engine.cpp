// The tune engine: requests, the open device and its idle alarm.
#include <cstdint>
#include <cstdlib>

#include "core/log.h"
#include "core/loop/alarm.h"
#include "core/loop/request.h"
#include "core/loop/wait.h"
#include "core/program.h"
#include "tune/tune.h"
#include "tune/tune_platform.h"

namespace {

// openDevice was opened through this table and must be closed through it, so the table may change
// only while no device is open.
const ToneDeviceMethods *toneDevice = nullptr;
ToneDevice *openDevice = nullptr;
RequestHandle *idleAlarm = nullptr;
int openErrorLevel = LOG_ERR;
// Set only while playList runs. A nested request for the same list is recognized by its pointer
// and dropped.
const TuneNote *playingNotes = nullptr;
const ToneElement *playingFrequencies = nullptr;
bool exitActionRegistered = false;
// A play request stopped since the last synchronization.
bool playFailed = false;

void closeDevice() {
  // The alarm goes first, so it cannot fire for a device that is already closed.
  if (idleAlarm) {
    cancelHandle(idleAlarm);
    idleAlarm = nullptr;
  }
  if (openDevice) {
    toneDevice->closeToneDevice(openDevice);
    openDevice = nullptr;
  }
}

void idleAlarmFired(const AlarmNotice *) {
  // The alarm has fired, so its handle is freed and cleared here; closeDevice then finds nothing
  // to cancel.
  freeHandle(idleAlarm);
  idleAlarm = nullptr;
  closeDevice();
}

// Before each tone: the device is opened, or its idle alarm moved on. The
// alarm is set past the tone's own length, so that a long tone does not
// close the device under itself.
bool keepDeviceOpen(int duration) {
  // A tone of 500 ms sets the alarm 2500 ms ahead.
  const int idle = (duration > 0 ? duration : 0) + tuneDeviceIdleMilliseconds;

  if (openDevice) {
    if (idleAlarm && moveAlarmIn(idleAlarm, idle)) return true;
    // An alarm that could not be moved is given up and a new one set in its place.
    if (idleAlarm) freeHandle(idleAlarm);
    idleAlarm = nullptr;
    addAlarmIn(&idleAlarm, idle, idleAlarmFired, nullptr);
    return true;
  }

  if (!toneDevice) return false;
  openDevice = toneDevice->openToneDevice(openErrorLevel);
  // openDevice stays null after a failed open, so the next play request tries again.
  if (!openDevice) return false;
  addAlarmIn(&idleAlarm, idle, idleAlarmFired, nullptr);
  return true;
}

template <class Element, class Play>
void playList(const Element *list, const Element *&playing, Play play) {
  playing = list;
  bool played = true;

  for (const Element *element = list; element->duration; element += 1) {
    if (!keepDeviceOpen(element->duration) || !play(*element)) {
      played = false;
      break;
    }
  }

  // Flushing once after the whole list sends out what the device still buffers. An empty list may
  // arrive with no device open, hence the check.
  if (played && openDevice && !toneDevice->flushTones(openDevice)) played = false;
  if (!played) playFailed = true;
  playing = nullptr;
}

void tunesExitAction(void *) {
  handleTuneRequest(nullptr);
  // Cleared so that a request made after this action registers it again.
  exitActionRegistered = false;
}

bool sendTuneRequest(int type, void *argument) {
  if (!exitActionRegistered) {
    addExitAction("tunes", tunesExitAction, nullptr);
    exitActionRegistered = true;
  }

  // Allocated with malloc because handleTuneRequest takes ownership and releases it with free.
  auto *request = static_cast<TuneRequest *>(std::malloc(sizeof(TuneRequest)));
  if (!request) {
    logOutOfMemory();
    return false;
  }
  *request = {.type = type, .argument = argument};
  handleTuneRequest(request);
  return true;
}

int synchronizationReached(void *data) { return *static_cast<const unsigned char *>(data); }

}  // namespace

void handleTuneRequest(TuneRequest *request) {
  if (!request) {
    closeDevice();
    return;
  }

  switch (request->type) {
    case TUNE_REQUEST_SELECT: {
      const auto *methods = static_cast<const ToneDeviceMethods *>(request->argument);
      if (methods != toneDevice) {
        // Closing must come before the assignment, since closeDevice uses the old table. Selecting
        // the current device again leaves it open.
        closeDevice();
        toneDevice = methods;
      }
      break;
    }

    case TUNE_REQUEST_NOTES:
      playList(static_cast<const TuneNote *>(request->argument), playingNotes,
               [](const TuneNote &note) { return toneDevice->playNote(openDevice, note.duration, note.note); });
      break;

    case TUNE_REQUEST_FREQUENCIES:
      playList(static_cast<const ToneElement *>(request->argument), playingFrequencies, [](const ToneElement &element) {
        return toneDevice->playTone(openDevice, element.duration, element.frequency);
      });
      break;

    case TUNE_REQUEST_WAIT:
      // The milliseconds travel in the pointer value itself, not in memory it points to.
      waitMilliseconds(static_cast<int>(reinterpret_cast<intptr_t>(request->argument)));
      break;

    case TUNE_REQUEST_SYNCHRONIZE:
      *static_cast<unsigned char *>(request->argument) = 1;
      break;
  }

  std::free(request);
}

bool selectTuneDevice(int device) {
  // The order must match TuneDeviceIndex.
  static const ToneDeviceMethods *const devices[] = {&beeperMethods, &pcmMethods, &midiMethods, &fmMethods};
  // The range check also keeps the shift on the next line valid.
  if (device < 0 || device >= static_cast<int>(sizeof(devices) / sizeof(devices[0]))) return false;
  // The DOS record sets only bit 0, so index 1 is refused there.
  if (!(getTunePlatform().selectableDevices & (1u << device))) return false;
  sendTuneRequest(TUNE_REQUEST_SELECT, const_cast<ToneDeviceMethods *>(devices[device]));
  return true;
}

void tunePlayNotes(const TuneNote *notes) {
  // A null list is dropped here too while no notes are playing, because playingNotes is then null.
  if (notes == playingNotes) return;
  sendTuneRequest(TUNE_REQUEST_NOTES, const_cast<TuneNote *>(notes));
}

void tunePlayFrequencies(const ToneElement *elements) {
  if (elements == playingFrequencies) return;
  sendTuneRequest(TUNE_REQUEST_FREQUENCIES, const_cast<ToneElement *>(elements));
}

void tuneWait(int milliseconds) {
  sendTuneRequest(TUNE_REQUEST_WAIT, reinterpret_cast<void *>(static_cast<intptr_t>(milliseconds)));
}

bool tuneSynchronize() {
  unsigned char reached = 0;
  // reached is on this stack frame, which works because the request is carried out before the call
  // returns. If sending fails, playFailed is kept for the next synchronization.
  if (!sendTuneRequest(TUNE_REQUEST_SYNCHRONIZE, &reached)) return false;
  waitUntilTrue(synchronizationReached, &reached);

  const bool played = !playFailed;
  playFailed = false;
  return played;
}

void suppressTuneDeviceOpenErrors() { openErrorLevel = LOG_DEBUG; }
