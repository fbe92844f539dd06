// The loader where vornix-ktb does not take it: the null driver without a
// code, a bare module name, and the identity lines of the log.
#include <gtest/gtest.h>

#include <cstring>

#include "core/shared_object.h"
#include "drivers/braille/driver_loader.h"
#include "tests/support/captured_stream.h"

namespace {

const char *const testModules = VORNIX_BINARY_DIR "/tests/drivers/braille/modules";

TEST(DriverLoader, GivesTheNullDriverWithoutLookingForFiles) {
  for (const char *code : {"no", "", static_cast<const char *>(nullptr)}) {
    CapturedStderr captured;
    // The handle starts out non-null so that the check below proves the loader resets it, instead
    // of merely leaving it alone.
    void *object = &captured;
    // The directory does not exist, so a lookup there would leave a message in the captured
    // stream, which must stay empty.
    EXPECT_EQ(openBrailleDriver(code, &object, "/nowhere/at/all"), &noBraille) << (code ? code : "(null)");
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(captured.text(), "");
  }
}

TEST(DriverLoader, LoadsByTheBareFileNameWithoutDirectory) {
  CapturedStderr captured;
  void *object = nullptr;
  // An empty directory adds no path in front of the file name. The expected message below has the
  // name directly after the colon and blank, so even a leading slash would fail the test.
  EXPECT_EQ(openBrailleDriver("zz", &object, ""), nullptr);
  EXPECT_EQ(object, nullptr);
  EXPECT_NE(captured.text().find("cannot load braille driver: libvornixbzz.so\n"), std::string::npos)
      << captured.text();
}

TEST(DriverLoader, HandsOverTheModuleOfTheRecord) {
  CapturedStderr captured;
  void *object = nullptr;
  const BrailleDriverRecord *driver = openBrailleDriver("xx", &object, testModules);
  // The driver record lies inside the loaded module, so the handle must stay open while the record
  // is read. Taking ownership before the first ASSERT also covers an early return from the test.
  const OwnedSharedObject module(object);
  ASSERT_NE(driver, nullptr) << captured.text();
  EXPECT_STREQ(driver->definition.code, "xx");
  EXPECT_STREQ(driver->definition.name, "Test");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(captured.text(), "");
}

TEST(DriverIdentity, LogsNameVersionAndBuildTime) {
  const DriverIdentity identity = {
      .name = "Sample",
      .code = "sa",
      .comment = "",
      .version = "2.1",
      .developers = "Someone",
      .date = "Jan  2 2026",
      .time = "10:20:30",
  };

  CapturedStderr captured;
  // The null driver's line ends at the colon, without a version. The last argument decides whether
  // the build date and time follow the version.
  logDriverIdentity("Braille", &noBraille.definition, 0);
  logDriverIdentity("Braille", &identity, 0);
  logDriverIdentity("Braille", &identity, 1);
  EXPECT_EQ(captured.text(),
            "NoBraille Braille Driver:\n"
            "Sample Braille Driver: version 2.1\n"
            "Sample Braille Driver: version 2.1 [compiled on Jan  2 2026 at 10:20:30]\n");
}

// With no drivers linked in, the system's code list decides, by whole words.
TEST(DriverRegistry, KnowsTheCodesOfTheSystem) {
  const struct {
    const char *code;
    bool known;
  } cases[] = {{"al", true},  {"vs", true},  {"pm", true}, {"a", false},     {"s", false},
               {"no", false}, {"xx", false}, {"", false},  {"al at", false}, {nullptr, false}};
  // A single letter such as "a" is only part of a code, and "al at" holds two, so neither matches.
  // The null driver's "no" is not in the list either.
  for (const auto &sample : cases) {
    EXPECT_EQ(haveBrailleDriver(sample.code), sample.known) << (sample.code ? sample.code : "(null)");
  }

  // 33 codes of two letters, one blank between each.
  EXPECT_EQ(std::strlen(brailleDriverCodes), 33u * 3 - 1);
  EXPECT_EQ(soleBrailleDriverCode(), nullptr);

  CapturedStderr captured;
  // With nothing built in this prints nothing, so the captured text holds only the identity line
  // of the next call.
  logBuiltInBrailleDrivers(1);
  logBrailleDriverIdentity(&noBraille.definition, 0);
  EXPECT_EQ(captured.text(), "NoBraille Braille Driver:\n");
}

}  // namespace
