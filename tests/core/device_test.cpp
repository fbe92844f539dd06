/*
 * Checks how device identifiers are split and classified, and how device names are resolved
 * against a device directory. The first two tests run plain tables of strings. The others share a
 * fixture whose scratch directories hold a real dev directory, a plain file of that name, or
 * nothing. DeviceRoots points the two environment variables at these directories and resets the
 * remembered device directory, so it has to exist before the code under test looks the directory
 * up.
 */
#include "core/device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/captured_stream.h"
#include "tests/support/scratch.h"

using testing::HasSubstr;

// A match ignores case and moves the identifier past the colon. The text before the colon must be
// a non-empty beginning of the qualifier: "ser" fits "serial", but "serialport" is too long. With
// a null qualifier the function only tells whether some qualifier is present, and the identifier
// stays where it was.
TEST(StripQualifier, AbbreviationOfTheQualifierBeforeTheColon) {
  struct Case {
    const char *identifier;
    const char *qualifier;
    bool stripped;
    const char *rest;
  };
  const Case cases[] = {
      {"ser:COM1", "serial", true, "COM1"},
      {"SERIAL:/dev/ttyS0", "serial", true, "/dev/ttyS0"},
      {"serialport:COM1", "serial", false, "serialport:COM1"},
      {"usb:", "usb", true, ""},
      {":COM1", "serial", false, ":COM1"},
      {"COM1", "serial", false, "COM1"},
      {"usb:x", nullptr, true, "usb:x"},
      {"COM1", nullptr, false, "COM1"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.identifier);
    const char *identifier = test.identifier;
    EXPECT_EQ(stripQualifier(&identifier, test.qualifier), test.stripped);
    EXPECT_STREQ(identifier, test.rest);
  }
  EXPECT_TRUE(isUnqualified("COM1"));
  EXPECT_FALSE(isUnqualified("serial:COM1"));
}

// Case is ignored, and the digits may be missing altogether, so "COM" counts as numbered. A null
// prefix accepts a leading run of ASCII letters, but at least one is needed. An empty prefix does
// not match. The prefix has to fit before the colon, which is why "COM:1" fails against "COM1".
TEST(IsNumberedDeviceName, PrefixThenDigitsOnlyBeforeAnyColon) {
  struct Case {
    const char *name;
    const char *prefix;
    bool numbered;
  };
  const Case cases[] = {
      {"COM1", "com", true},
      {"com12:x", "COM", true},
      {"COM", "COM", true},
      {"COM1a", "com", false},
      {"CO", "COM", false},
      {"COM1", "", false},
      {"XCOM1", "COM", false},
      {"ttyS", nullptr, true},
      {"ttyS0", nullptr, true},
      {"tty0x", nullptr, false},
      {"1", nullptr, false},
      {"", nullptr, false},
      {":1", nullptr, false},
      {"COM:1", "COM1", false},
      {"\xc3\xa9"
       "1",
       nullptr, false},
  };
  for (const Case &test : cases) {
    EXPECT_EQ(isNumberedDeviceName(test.name, test.prefix), test.numbered)
        << test.name << " " << (test.prefix ? test.prefix : "(null)");
  }
}

namespace {

// Sets or clears the device-directory variables for one test and makes the
// directory be looked for anew, before and after.
class DeviceRoots {
 public:
  DeviceRoots(std::optional<std::string> dt, std::optional<std::string> ut) {
    for (int index = 0; index < 2; index += 1) {
      const char *old = getenv(names_[index]);
      // The old value is copied into a string because the pointer from getenv may not survive the
      // setenv or unsetenv that follows.
      if (old) saved_[index] = old;
      const std::optional<std::string> &value = index ? ut : dt;
      if (value) {
        setenv(names_[index], value->c_str(), 1);
      } else {
        unsetenv(names_[index]);
      }
    }
    resetDeviceDirectory();
  }

  // A variable that was not set before is removed again rather than left empty. The reset keeps
  // the next lookup from using the directory found during this test.
  ~DeviceRoots() {
    for (int index = 0; index < 2; index += 1) {
      if (saved_[index]) {
        setenv(names_[index], saved_[index]->c_str(), 1);
      } else {
        unsetenv(names_[index]);
      }
    }
    resetDeviceDirectory();
  }

 private:
  // The order matches the constructor's arguments: index 0 takes dt and index 1 takes ut.
  const char *names_[2] = {"DTDEVROOT", "UTDEVROOT"};
  std::optional<std::string> saved_[2];
};

class DeviceDirectoryTest : public testing::Test {
 protected:
  DeviceDirectoryTest() {
    std::filesystem::create_directories(withDev.file("dev"));
    withFile.write("dev", "not a directory");
  }

  ScratchDirectory withDev;
  ScratchDirectory withFile;
  ScratchDirectory empty;
};

}  // namespace

TEST_F(DeviceDirectoryTest, FirstVariableWhoseDevDirectoryExists) {
  struct Case {
    std::optional<std::string> dt, ut;
    std::string directory;
  };
  // An empty value, or a root without a dev directory, is passed over without a message. When
  // neither variable helps, the result is /dev.
  const Case cases[] = {
      {{}, {}, "/dev"},
      {withDev.path(), {}, withDev.file("dev")},
      {{}, withDev.path(), withDev.file("dev")},
      {empty.path(), withDev.path(), withDev.file("dev")},
      {"", withDev.path(), withDev.file("dev")},
      {empty.path(), {}, "/dev"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.dt.value_or("(unset)") + " " + test.ut.value_or("(unset)"));
    DeviceRoots roots(test.dt, test.ut);
    CapturedStderr captured;
    EXPECT_EQ(getDeviceDirectory(), test.directory);
    EXPECT_EQ(captured.take(), "");
  }
}

TEST_F(DeviceDirectoryTest, SomethingElseInTheWayIsReported) {
  DeviceRoots roots(withFile.path(), withDev.path());
  CapturedStderr captured;
  // The file in the way is reported but does not end the search: UTDEVROOT is still tried and
  // used.
  EXPECT_EQ(getDeviceDirectory(), withDev.file("dev"));
  EXPECT_THAT(captured.take(),
              HasSubstr("device directory error: " + withFile.file("dev") + " (DTDEVROOT): File exists\n"));
}

TEST_F(DeviceDirectoryTest, DevicePathsJoinTheDirectory) {
  DeviceRoots roots(withDev.path(), {});
  // The result is allocated for the caller, who must free it, even when an absolute path comes
  // back with its text unchanged.
  char *path = devicePathFor("ttyS0");
  EXPECT_EQ(std::string(path), withDev.file("dev/ttyS0"));
  free(path);

  path = devicePathFor("/tmp/fifo");
  EXPECT_STREQ(path, "/tmp/fifo");
  free(path);
}

TEST_F(DeviceDirectoryTest, PickDeviceNamePrefersExistingThenInaccessibleThenFirst) {
  withDev.write("dev/ttyS1", "");
  withDev.write("dev/plain", "");
  DeviceRoots roots(withDev.path(), {});

  struct Case {
    std::vector<const char *> names;
    const char *picked;
  };
  // ttyS1 exists and wins wherever it stands in the list. ttyS0 and ttyS2 are missing, so with
  // only those two the first is picked.
  const Case cases[] = {
      {{"ttyS0", "ttyS1", "ttyS2"}, "ttyS1"},
      {{"ttyS0", "ttyS2"}, "ttyS0"},
      // plain/x fails with ENOTDIR: it says more than a missing name.
      {{"ttyS0", "plain/x", "ttyS2"}, "plain/x"},
      {{"plain/x", "ttyS1"}, "ttyS1"},
  };
  for (const Case &test : cases) {
    std::vector<const char *> names = test.names;
    // The list has no count; a null pointer marks its end.
    names.push_back(nullptr);
    EXPECT_STREQ(pickDeviceName(names.data(), "serial"), test.picked);
  }

  // An empty list and a null list are treated alike: the result is null, and the message names the
  // kind of device.
  const char *const none[] = {nullptr};
  CapturedStderr captured;
  EXPECT_EQ(pickDeviceName(none, "serial"), nullptr);
  EXPECT_EQ(pickDeviceName(nullptr, "parallel"), nullptr);
  std::string output = captured.take();
  EXPECT_THAT(output, HasSubstr("serial device names not defined\n"));
  EXPECT_THAT(output, HasSubstr("parallel device names not defined\n"));
}
