/*
 * Runs the serial device functions against a pseudo-terminal, so one process holds both ends of
 * the line. A test opens the slave end by its path plus "+name=value" settings, then trades bytes
 * with the peer through pty or reads the line's termios back through pty.holder(). Settings given
 * at the open are flushed with flushSerialAttributes before a test looks at them. The last two
 * tests work in a scratch device root instead, to check how a name becomes a path and what a
 * failed open reports.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "io/serial/serial.h"
#include "tests/io/io_support.h"
#include "tests/support/captured_stream.h"
#include "tests/support/wait_fixture.h"

namespace {

// The device keeps its attributes as raw bytes, and copying them out avoids reading a termios
// through a pointer of another type. This is the device's own record, not a fresh query of the
// line.
termios writtenSettings(const SerialDevice *device) {
  termios settings;
  std::memcpy(&settings, device->currentAttributes.bytes, sizeof(settings));
  return settings;
}

// Goes field by field because a memcmp of the whole structure would also compare padding. The
// speeds are read through their accessors since POSIX does not say where termios stores them.
bool sameSettings(const termios &first, const termios &second) {
  return first.c_iflag == second.c_iflag && first.c_oflag == second.c_oflag && first.c_cflag == second.c_cflag &&
         first.c_lflag == second.c_lflag && std::memcmp(first.c_cc, second.c_cc, sizeof(first.c_cc)) == 0 &&
         cfgetispeed(&first) == cfgetispeed(&second) && cfgetospeed(&first) == cfgetospeed(&second);
}

class TermiosSerialTest : public WaitFixture {
 protected:
  // The suffix is joined straight onto the path, so it must bring its own leading plus sign, as in
  // "+baud=19200". The caller closes the device.
  SerialDevice *open(const std::string &suffix = "") {
    std::string identifier = pty.slavePath() + suffix;
    return openSerialDevice(identifier.c_str());
  }

  Pty pty;
};

TEST_F(TermiosSerialTest, MovesBytesBothWaysUnchanged) {
  SerialDevice *device = open();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->port, -1);

  // Most of these are bytes that a cooked terminal acts on: 0x03 interrupts, 0x11 and 0x13 restart
  // and stop output, 0x04 ends input, and 0x0D may turn into 0x0A. They arrive intact only if the
  // line is raw.
  const std::vector<uint8_t> bytes = {0x03, 0x0A, 0x0D, 0x11, 0x13, 0x1A, 0x7F, 0x00, 0xFF, 0x04};
  pty.send(bytes);
  EXPECT_TRUE(awaitSerialInput(device, 1000));
  std::vector<uint8_t> received(bytes.size());
  EXPECT_EQ(readSerialData(device, received.data(), received.size(), 1000, 1000), ssize_t(bytes.size()));
  EXPECT_EQ(received, bytes);

  EXPECT_EQ(writeSerialData(device, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  EXPECT_EQ(pty.receive(bytes.size()), bytes);

  // Nothing more: an empty read at once with no time-out, EAGAIN.
  uint8_t byte;
  EXPECT_EQ(readSerialData(device, &byte, 1, 0, 0), 0);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_FALSE(awaitSerialInput(device, 0));
  closeSerialDevice(device);
}

TEST_F(TermiosSerialTest, GivesAStreamOnTheLine) {
  SerialDevice *device = open();
  ASSERT_NE(device, nullptr);
  FILE *stream = getSerialStream(device);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(getSerialStream(device), stream);
  // Writes through the stream bypass writeSerialData, so the attributes have to be on the line
  // already. With ONLCR still set the peer would get "ok\r\r\n".
  EXPECT_TRUE(flushSerialAttributes(device));
  std::fputs("ok\r\n", stream);
  // The text may still sit in the stream's buffer; it has to be pushed out before the peer waits
  // for it.
  EXPECT_TRUE(drainSerialOutput(device));
  EXPECT_EQ(pty.receive(4), (std::vector<uint8_t>{'o', 'k', '\r', '\n'}));
  EXPECT_TRUE(restartSerialDevice(device, 9600));
  closeSerialDevice(device);  // closes the stream and with it the line
}

TEST_F(TermiosSerialTest, PutsTheLineInRawModeAndRestoresItAtTheClose) {
  termios before;
  ASSERT_EQ(tcgetattr(pty.holder(), &before), 0);
  // Switches on the very processing that raw mode must switch off, so the checks below can't pass
  // merely because the line started out raw.
  before.c_lflag |= ECHO | ICANON | ISIG;
  before.c_iflag |= ICRNL | IXON;
  before.c_oflag |= OPOST | ONLCR;
  ASSERT_EQ(tcsetattr(pty.holder(), TCSANOW, &before), 0);
  // Read again because tcsetattr succeeds when it could make even one of the changes; the
  // comparison at the end needs what the line really took.
  ASSERT_EQ(tcgetattr(pty.holder(), &before), 0);

  SerialDevice *device = open("+baud=19200");
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(flushSerialAttributes(device));
  termios during;
  ASSERT_EQ(tcgetattr(pty.holder(), &during), 0);
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(during.c_iflag & (ICRNL | IXON | INLCR | ISTRIP), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(cfgetospeed(&during), speed_t(B19200));

  closeSerialDevice(device);
  termios after;
  ASSERT_EQ(tcgetattr(pty.holder(), &after), 0);
  EXPECT_TRUE(sameSettings(before, after));
}

TEST_F(TermiosSerialTest, WritesTheCharacterFormatAsAsked) {
  struct Case {
    const char *parameters;
    tcflag_t set;
    tcflag_t clear;
    unsigned characterBits;
  };
  // A character's length is one start bit plus data, parity and stop bits: 7 data bits, even
  // parity and 2 stop bits give 1+7+1+2 = 11. CMSPAR fixes the parity bit, with PARODD choosing
  // mark over space.
  const Case cases[] = {
      {"", CS8 | CLOCAL | CREAD, PARENB | CSTOPB | CRTSCTS, 10},
      {"+dataBits=7+parity=even+stopBits=2", CS7 | PARENB | CSTOPB, PARODD | CMSPAR, 11},
      {"+parity=odd", PARENB | PARODD, CMSPAR, 11},
      {"+parity=mark+dataBits=5", CS5 | PARENB | PARODD | CMSPAR, 0, 8},
      {"+parity=space+dataBits=6", CS6 | PARENB | CMSPAR, PARODD, 9},
      {"+flowControl=hardware", CRTSCTS, 0, 10},
  };
  for (const Case &c : cases) {
    SerialDevice *device = open(c.parameters);
    ASSERT_NE(device, nullptr) << c.parameters;
    EXPECT_EQ(getSerialCharacterBits(device), c.characterBits) << c.parameters;
    EXPECT_TRUE(flushSerialAttributes(device));
    termios written = writtenSettings(device);
    EXPECT_EQ(written.c_cflag & c.set, c.set) << c.parameters;
    EXPECT_EQ(written.c_cflag & c.clear, 0u) << c.parameters;
    if (c.set & CS5) {
      EXPECT_EQ(written.c_cflag & CSIZE, tcflag_t(CS5));
    }
    closeSerialDevice(device);
  }
}

TEST_F(TermiosSerialTest, KnowsTheTermiosSpeeds) {
  SerialDevice *device = open();
  ASSERT_NE(device, nullptr);
  for (unsigned baud : {50u, 134u, 1800u, 230400u, 921600u, 4000000u}) {
    EXPECT_TRUE(setSerialBaud(device, baud)) << baud;
  }
  // 14400 and 28800 are ordinary rates but have no termios speed constant, so they are refused
  // just like a rate beyond the largest one.
  for (unsigned baud : {14400u, 28800u, 4000001u}) {
    CapturedStderr captured;
    EXPECT_FALSE(setSerialBaud(device, baud)) << baud;
    EXPECT_NE(captured.text().find("undefined serial baud: " + std::to_string(baud)), std::string::npos);
  }
  CapturedStderr captured;
  // The warning names just the bit left over once the hardware flow bits are taken out, hence 01
  // and not the whole value.
  EXPECT_FALSE(setSerialFlowControl(device, SERIAL_FLOW_HARDWARE | 0x01));
  EXPECT_NE(captured.text().find("unsupported serial flow control: 0X01"), std::string::npos) << captured.text();
  EXPECT_FALSE(setSerialStopBits(device, 3));
  EXPECT_FALSE(setSerialDataBits(device, 9));
  closeSerialDevice(device);
}

TEST_F(TermiosSerialTest, ALineWithoutModemControlHasEveryLineDown) {
  SerialDevice *device = open();
  ASSERT_NE(device, nullptr);
  // Starts with all bits set so that the zero below must have been written by the call.
  uint8_t lines = 0xFF;
  EXPECT_TRUE(getSerialLines(device, &lines));
  EXPECT_EQ(lines, 0);
  EXPECT_TRUE(setSerialDataTerminalReady(device, true));
  EXPECT_TRUE(setSerialRequestToSend(device, false));
  EXPECT_FALSE(testSerialClearToSend(device));
  EXPECT_FALSE(waitForSerialClearToSend(device, true, false));  // line changes are not awaited

  // The pause is checked for exactly 500 ms, which leaves no room for scheduling delays and so
  // relies on the fixture's clock.
  int64_t start = elapsedMilliseconds();
  EXPECT_TRUE(restartSerialDevice(device, 38400));
  EXPECT_EQ(elapsedMilliseconds() - start, 500);
  termios settings;
  ASSERT_EQ(tcgetattr(pty.holder(), &settings), 0);
  EXPECT_EQ(cfgetospeed(&settings), speed_t(B38400));
  closeSerialDevice(device);
}

TEST_F(TermiosSerialTest, AClosedPeerIsAReadError) {
  SerialDevice *device = open();
  ASSERT_NE(device, nullptr);
  pty.send({0x41});
  EXPECT_TRUE(awaitSerialInput(device, 1000));
  pty.closeMaster();
  uint8_t buffer[4];
  ssize_t first = readSerialData(device, buffer, sizeof(buffer), 100, 0);
  // The byte may or may not outlive the master; after it, the loss shows.
  if (first == 1) first = readSerialData(device, buffer, sizeof(buffer), 100, 0);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(errno, EIO);
  closeSerialDevice(device);
}

TEST_F(TermiosSerialTest, NamesComPortsAsTtysLines) {
  ScratchDeviceRoot root;
  // COM names count from 1 and ttyS names from 0, so COM2 has to lead to ttyS1.
  root.link("ttyS1", pty.slavePath());
  SerialDevice *device = openSerialDevice("COM2+baud=1200");
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(flushSerialAttributes(device));
  termios settings;
  ASSERT_EQ(tcgetattr(pty.holder(), &settings), 0);
  EXPECT_EQ(cfgetospeed(&settings), speed_t(B1200));
  closeSerialDevice(device);
}

TEST_F(TermiosSerialTest, RefusesWhatIsNoTerminal) {
  ScratchDeviceRoot root;
  std::string file = root.device("plain");
  ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  struct Case {
    std::string identifier;
    std::string message;
  };
  // Each message carries the full path tried and the system's reason. The plain file can be opened
  // and fails only when treated as a terminal; the directory already fails at the open.
  const Case cases[] = {
      {"missing", "cannot open serial device: " + root.device("missing") + ": No such file or directory"},
      {"plain", "cannot open serial device: " + file + ": Inappropriate ioctl for device"},
      {root.devicePath(), "cannot open serial device: " + root.devicePath() + ": Is a directory"},
      {"COM1", "cannot open serial device: " + root.device("ttyS0") + ": No such file or directory"},
  };
  for (const Case &c : cases) {
    CapturedStderr captured;
    EXPECT_EQ(openSerialDevice(c.identifier.c_str()), nullptr) << c.identifier;
    EXPECT_NE(captured.text().find(c.message), std::string::npos) << captured.text();
  }
}

}  // namespace
