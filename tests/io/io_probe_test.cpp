/*
 * Runs the io_probe program as a child process and judges it by its exit status, its output and
 * the state it leaves behind. The serial test plays the far end of the line through a pty: bytes
 * queued on the master must come out in the program's report, and bytes the program writes must
 * arrive at the master. The USB tests need no particular hardware, so they accept an empty list
 * and use an ID expected to match no device.
 */
#include <gtest/gtest.h>

#include <termios.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/io/io_support.h"
#include "tests/support/program_run.h"

namespace {

std::string ioProbe() { return std::string(VORNIX_BINARY_DIR) + "/tests/e2e/io_probe"; }

// Compares field by field, since a memcmp over the whole struct would also compare padding and
// fields that don't matter here. The speeds go through their accessors because their place in
// termios differs between systems.
bool sameSettings(const termios &first, const termios &second) {
  return first.c_iflag == second.c_iflag && first.c_oflag == second.c_oflag && first.c_cflag == second.c_cflag &&
         first.c_lflag == second.c_lflag && std::memcmp(first.c_cc, second.c_cc, sizeof(first.c_cc)) == 0 &&
         cfgetispeed(&first) == cfgetispeed(&second) && cfgetospeed(&first) == cfgetospeed(&second);
}

TEST(EndpointProbe, PassesBytesBothWaysUnchangedOnAPty) {
  Pty pty;
  termios before;
  ASSERT_EQ(tcgetattr(pty.holder(), &before), 0);

  const std::vector<uint8_t> bytes = {0x03, 0x0A, 0x0D, 0x11, 0x13, 0x7F, 0x00, 0xFF};
  // Sent before the program starts; the pty queues the bytes until the program reads them.
  pty.send(bytes);
  ProgramResult result = runInFreshTree(ioProbe(), {"-b", "19200", "-l", "serial", "-w", "03 0A 0D 11 13 7F 00 FF",
                                                    "-r", "300", "serial:" + pty.slavePath()});
  ASSERT_TRUE(result.started) << result.failure;
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "03 0A 0D 11 13 7F 00 FF\n");
  EXPECT_NE(result.standardError.find("io_probe: serial: output: 03 0A 0D 11 13 7F 00 FF"), std::string::npos)
      << result.standardError;
  EXPECT_NE(result.standardError.find("io_probe: serial: set baud: 19200"), std::string::npos);
  EXPECT_EQ(pty.receive(bytes.size()), bytes);

  termios after;
  ASSERT_EQ(tcgetattr(pty.holder(), &after), 0);
  // The probe sets 19200 baud on the slave, so equal settings here mean it put the old ones back
  // before it exited.
  EXPECT_TRUE(sameSettings(before, after));
}

// The system's USB devices, one "vvvv:pppp" line each, or a line saying there are none.
TEST(EndpointProbe, ListsUsbDevicesOrSaysThereAreNone) {
  ProgramResult result = runInFreshTree(ioProbe(), {"-u"});
  ASSERT_TRUE(result.started) << result.failure;
  EXPECT_EQ(result.status, 0) << result.standardError;
  if (result.standardOutput != "no USB devices\n") {
    // regex_match has to cover the whole output, so a stray line or a missing last newline fails
    // too.
    EXPECT_TRUE(std::regex_match(result.standardOutput, std::regex("([0-9a-f]{4}:[0-9a-f]{4}\n)+")))
        << result.standardOutput;
  }
}

TEST(EndpointProbe, AUsbRowWithoutItsDeviceFailsTheOpen) {
  ProgramResult result = runInFreshTree(ioProbe(), {"-l", "usb", "-U", "ffff:ffff", "usb:"});
  ASSERT_TRUE(result.started) << result.failure;
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.standardError.find("device not found"), std::string::npos) << result.standardError;

  // A malformed ID is a usage error with status 2, unlike the status 1 of a well-formed ID whose
  // device is absent. The rows cover a zero on either side, wrong digit counts and letters that
  // are not hexadecimal.
  for (const char *bad : {"0000:1234", "1234:0000", "12345:678", "12:34", "wxyz:1234"}) {
    ProgramResult usage = runInFreshTree(ioProbe(), {"-U", bad, "usb:"});
    EXPECT_EQ(usage.status, 2) << bad;
  }
}

}  // namespace
