#pragma once
// What every preferences test starts from: a scratch home (so the override
// directories lie in it), the default record and no status fields given.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/directory.h"
#include "tables/preferences/preferences.h"
#include "tests/support/captured_stream.h"
#include "tests/support/scratch.h"

using RecordBytes = std::array<unsigned char, PREFERENCES_SIZE>;

inline RecordBytes currentRecord() {
  RecordBytes bytes;
  memcpy(bytes.data(), &prefs, sizeof(prefs));
  return bytes;
}

// The defaults byte by byte, independent of the row table.
inline constexpr RecordBytes defaultRecord = {
    5,  64, 1,  6,  0, 2,  0,  1,  0,  50, 1,   // 0
    10, 0,  0,  40, 0, 40, 70, 60, 70, 20, 70,  // 11
    20, 0,  60, 0,  0, 0,  0,  0,  1,  0,  0,   // 22
    0,  1,  0,  0,  0, 1,  0,  10, 10, 2,  1,   // 33
    10, 0,  0,  0,  0, 0,  0,  0,  0,  0,  0,   // 44
    0,  0,  0,  1,  0, 0,  1,  0,  0,  1,  1,   // 55
    1,  1,  1,  1,  0, 3,  0,  50, 30, 0,  0,   // 66
    1,  0,  0,  0,  0, 0,  0,  0,  0,  0,  0,   // 77
};

class PreferencesTest : public testing::Test {
 protected:
  void SetUp() override {
    resetOverrideDirectories();
    loadDefaultPreferences();
  }
  void TearDown() override { resetOverrideDirectories(); }

  // Runs one text line through the line handler; what was logged.
  std::string process(const std::string &line) {
    std::string copy = line;
    CapturedStderr captured;
    EXPECT_EQ(processPreferenceLine(copy.data(), nullptr), 1);
    return captured.take();
  }

  ScratchHome home;
};
