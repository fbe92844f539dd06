// The tune engine over a recording tone device: when the device opens and
// closes, what a play request does when the device fails, and what
// tuneSynchronize then reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/loop/wait.h"
#include "tests/support/wait_fixture.h"
#include "tune/tune.h"

namespace {

// Drives the tune engine with a fake tone device that logs each call with the time it was made.
// The tests play tunes and then call tuneSynchronize, which also reports whether something failed;
// the log shows when the device was opened, flushed and closed. Time is the fixture's elapsed
// time, moved on by the waits in the fakes and the tests, so the expected times are exact. The
// device closes 2000 ms after its last flush unless another tune comes first.
struct RecordingDevice {
  std::vector<std::string> calls;
  bool opens = true;
  int failingTone = -1;  // the tone (counted from 0) whose play fails
  int tones = 0;
  // A plain function pointer, as the fakes are not members of the fixture whose clock they read.
  int64_t (*now)() = nullptr;
};

RecordingDevice *recording;

void record(const std::string &call) { recording->calls.push_back(call + " @" + std::to_string(recording->now())); }

ToneDevice *openRecording(int errorLevel) {
  record("open " + std::to_string(errorLevel));
  // The fakes ignore their device argument, so any non-null address will do for an open device.
  return recording->opens ? reinterpret_cast<ToneDevice *>(recording) : nullptr;
}

void closeRecording(ToneDevice *) { record("close"); }

bool playRecordingTone(ToneDevice *, int duration, float frequency) {
  record("tone " + std::to_string(duration) + " " + std::to_string(static_cast<int>(frequency)));
  // Counts the failing tone as well, and returns before the wait, so a failure takes no time.
  if (recording->tones++ == recording->failingTone) return false;
  waitMilliseconds(duration);
  return true;
}

bool playRecordingNote(ToneDevice *, int duration, int note) {
  record("note " + std::to_string(duration) + " " + std::to_string(note));
  waitMilliseconds(duration);
  return true;
}

bool flushRecording(ToneDevice *) {
  record("flush");
  return true;
}

const ToneDeviceMethods recordingMethods = {
    .openToneDevice = openRecording,
    .closeToneDevice = closeRecording,
    .playTone = playRecordingTone,
    .playNote = playRecordingNote,
    .flushTones = flushRecording,
};

class TuneEngineTest : public WaitFixture {
 protected:
  void SetUp() override {
    WaitFixture::SetUp();
    recording = &device_;
    static TuneEngineTest *current;
    // Set again for each test, as every test has a new fixture object. The lambda below must
    // capture nothing to become a function pointer, so it reads this static instead.
    current = this;
    device_.now = [] { return current->elapsedMilliseconds(); };

    auto *request = static_cast<TuneRequest *>(std::malloc(sizeof(TuneRequest)));
    *request = {.type = TUNE_REQUEST_SELECT, .argument = const_cast<ToneDeviceMethods *>(&recordingMethods)};
    handleTuneRequest(request);
  }

  void TearDown() override {
    // Forgets the device, so the next case starts with none selected.
    auto *request = static_cast<TuneRequest *>(std::malloc(sizeof(TuneRequest)));
    *request = {.type = TUNE_REQUEST_SELECT, .argument = nullptr};
    handleTuneRequest(request);
    // Takes up a failure not yet reported, which could otherwise show in the next test.
    tuneSynchronize();
    WaitFixture::TearDown();
    // Cleared last, since a close during the teardown still records through it.
    recording = nullptr;
  }

  RecordingDevice device_;
};

using Calls = std::vector<std::string>;

TEST_F(TuneEngineTest, TunesCloseTogetherShareOneOpen) {
  const ToneElement first[] = {{440.0f, 100}, {0.0f, 0}};
  const ToneElement second[] = {{220.0f, 50}, {0.0f, 0}};
  tunePlayFrequencies(first);
  EXPECT_TRUE(tuneSynchronize());
  waitMilliseconds(1500);
  tunePlayFrequencies(second);
  EXPECT_TRUE(tuneSynchronize());
  waitMilliseconds(3000);

  // The second tune starts at 1600, before the close due at 100 + 2000, and puts it off to 1650 +
  // 2000.
  EXPECT_EQ(device_.calls,
            (Calls{"open 3 @0", "tone 100 440 @0", "flush @100", "tone 50 220 @1600", "flush @1650", "close @3650"}));
}

TEST_F(TuneEngineTest, LongToneKeepsTheDeviceOpen) {
  // The first tone alone outlasts the 2000 ms idle time, which must not close the device in the
  // middle of a tune.
  const ToneElement tune[] = {{440.0f, 2500}, {330.0f, 100}, {0.0f, 0}};
  tunePlayFrequencies(tune);
  EXPECT_TRUE(tuneSynchronize());
  waitMilliseconds(2100);
  EXPECT_EQ(device_.calls,
            (Calls{"open 3 @0", "tone 2500 440 @0", "tone 100 330 @2500", "flush @2600", "close @4600"}));
}

TEST_F(TuneEngineTest, NotesAndWaits) {
  const TuneNote notes[] = {{69, 100}, {0, 20}, {0, 0}};
  tunePlayNotes(notes);
  tuneWait(300);
  EXPECT_TRUE(tuneSynchronize());
  // 100 + 20 + 300: the rest goes to the device as note 0, while the wait takes its time without
  // any device call.
  EXPECT_EQ(elapsedMilliseconds(), 420);
  EXPECT_EQ(device_.calls, (Calls{"open 3 @0", "note 100 69 @0", "note 20 0 @100", "flush @120"}));
}

TEST_F(TuneEngineTest, EmptyListFlushesAnOpenDevice) {
  // A duration of 0 ends a list whatever its frequency, so this list is empty and does not open
  // the device.
  const ToneElement empty[] = {{440.0f, 0}};
  tunePlayFrequencies(empty);
  EXPECT_TRUE(tuneSynchronize());
  EXPECT_TRUE(device_.calls.empty());

  const ToneElement tune[] = {{440.0f, 10}, {0.0f, 0}};
  tunePlayFrequencies(tune);
  tunePlayFrequencies(empty);
  EXPECT_TRUE(tuneSynchronize());
  EXPECT_EQ(device_.calls, (Calls{"open 3 @0", "tone 10 440 @0", "flush @10", "flush @10"}));
}

TEST_F(TuneEngineTest, DeviceThatWillNotOpen) {
  device_.opens = false;
  const ToneElement tune[] = {{440.0f, 10}, {330.0f, 10}, {0.0f, 0}};
  tunePlayFrequencies(tune);
  EXPECT_FALSE(tuneSynchronize());
  // Reported once; the next synchronization is clean.
  EXPECT_TRUE(tuneSynchronize());
  // One attempt to open serves the whole request; the second tone does not try again.
  EXPECT_EQ(device_.calls, (Calls{"open 3 @0"}));
}

TEST_F(TuneEngineTest, FailedToneStopsTheRequest) {
  device_.failingTone = 1;
  const ToneElement tune[] = {{440.0f, 10}, {330.0f, 10}, {220.0f, 10}, {0.0f, 0}};
  tunePlayFrequencies(tune);
  EXPECT_FALSE(tuneSynchronize());
  // Neither the third tone nor a flush follows the failure.
  EXPECT_EQ(device_.calls, (Calls{"open 3 @0", "tone 10 440 @0", "tone 10 330 @10"}));
}

TEST_F(TuneEngineTest, NoDeviceSelected) {
  auto *request = static_cast<TuneRequest *>(std::malloc(sizeof(TuneRequest)));
  *request = {.type = TUNE_REQUEST_SELECT, .argument = nullptr};
  handleTuneRequest(request);
  const ToneElement tune[] = {{440.0f, 10}, {0.0f, 0}};
  tunePlayFrequencies(tune);
  EXPECT_FALSE(tuneSynchronize());
  EXPECT_TRUE(device_.calls.empty());
}

TEST_F(TuneEngineTest, ExitClosesTheDevice) {
  const ToneElement tune[] = {{440.0f, 10}, {0.0f, 0}};
  tunePlayFrequencies(tune);
  EXPECT_TRUE(tuneSynchronize());
  testing::internal::CaptureStderr();
  runExitActions();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Closed at 10, without waiting out the idle time.
  EXPECT_EQ(device_.calls.back(), "close @10");
  EXPECT_EQ(elapsedMilliseconds(), 10);
}

TEST_F(TuneEngineTest, FmIsNeverSelectable) {
  // The Linux record offers the beeper, PCM and MIDI, never FM.
  EXPECT_FALSE(selectTuneDevice(TUNE_DEVICE_INDEX_FM));
  // 4 and -1 lie outside the range of device indexes.
  EXPECT_FALSE(selectTuneDevice(4));
  EXPECT_FALSE(selectTuneDevice(-1));
}

}  // namespace
