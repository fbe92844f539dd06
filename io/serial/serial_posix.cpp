// The serial platform on termios: a raw, non-blocking line whose setting is
// a struct termios, waits through the event loop, and modem lines through the
// TIOCM calls (a line without them, such as a pty, has every line down).
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/device.h"
#include "core/log.h"
#include "core/loop/descriptor_io.h"
#include "core/loop/io.h"
#include "core/loop/request.h"
#include "io/generic/device_read.h"
#include "io/serial/serial.h"

namespace {

// The settings are copied bytewise into the layer's fixed record, so a termios larger than that
// record must stop the build.
static_assert(sizeof(termios) <= sizeof(SerialAttributes::bytes));

constexpr int serialLog = LOG_CATEGORY(SERIAL_IO);

#ifndef CMSPAR
#define CMSPAR 010000000000
#endif

// The second column holds the system's B constants, which need not equal the baud rate;
// termiosPutSpeed expects this column. The zero row ends the search in findSerialSpeed.
constexpr SerialSpeed termiosSpeeds[] = {
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {200, B200},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {576000, B576000},
    {921600, B921600},
    {1000000, B1000000},
    {1152000, B1152000},
    {1500000, B1500000},
    {2000000, B2000000},
    {2500000, B2500000},
    {3000000, B3000000},
    {3500000, B3500000},
    {4000000, B4000000},
    {0, 0},
};

// Copying gives a proper termios object to work on, without reading the byte array through a
// pointer of another type.
termios loadSettings(const SerialAttributes *attributes) {
  termios settings;
  std::memcpy(&settings, attributes->bytes, sizeof(settings));
  return settings;
}

// Bytes beyond the termios are cleared too, so that records holding equal settings match over
// their full length.
void storeSettings(SerialAttributes *attributes, const termios &settings) {
  std::memset(attributes->bytes, 0, sizeof(attributes->bytes));
  std::memcpy(attributes->bytes, &settings, sizeof(settings));
}

// Field by field, so that the padding is always zero and records compare whole.
termios cleanSettings(const termios &raw) {
  termios settings;
  std::memset(&settings, 0, sizeof(settings));
  settings.c_iflag = raw.c_iflag;
  settings.c_oflag = raw.c_oflag;
  settings.c_cflag = raw.c_cflag;
  settings.c_lflag = raw.c_lflag;
  settings.c_line = raw.c_line;
  std::memcpy(settings.c_cc, raw.c_cc, sizeof(settings.c_cc));
  settings.c_ispeed = raw.c_ispeed;
  settings.c_ospeed = raw.c_ospeed;
  return settings;
}

// Edits a copy and stores it only when the change succeeds, so a refused value leaves the record
// as it was.
template <class Change>
bool changeSettings(SerialAttributes *attributes, Change change) {
  termios settings = loadSettings(attributes);
  if (!change(settings)) return false;
  storeSettings(attributes, settings);
  return true;
}

// A line without modem control (a pty) refuses the TIOCM calls this way.
bool lacksModemLines(int error) { return error == ENOTTY || error == EINVAL; }

struct LineBit {
  uint8_t line;
  int modemBit;
};

// Pairs each line bit of the layer with the system's modem bit. Both conversions below walk this
// table, so a line added here works in both directions.
constexpr LineBit lineBits[] = {{SERIAL_LINE_DTR, TIOCM_DTR}, {SERIAL_LINE_RTS, TIOCM_RTS},
                                {SERIAL_LINE_CTS, TIOCM_CTS}, {SERIAL_LINE_DSR, TIOCM_DSR},
                                {SERIAL_LINE_RNG, TIOCM_RNG}, {SERIAL_LINE_CAR, TIOCM_CAR}};

// Bits without a row are dropped. SERIAL_LINE_DTR | SERIAL_LINE_RTS, 0x03, becomes TIOCM_DTR |
// TIOCM_RTS.
int toModemBits(uint8_t lines) {
  int bits = 0;
  for (const LineBit &bit : lineBits) {
    if (lines & bit.line) bits |= bit.modemBit;
  }
  return bits;
}

uint8_t fromModemBits(int bits) {
  uint8_t lines = 0;
  for (const LineBit &bit : lineBits) {
    if (bits & bit.modemBit) lines |= bit.line;
  }
  return lines;
}

// COMn names the line ttyS(n-1) of the same directory.
std::string linePathFor(const char *path) {
  // "/dev/COM1" splits into "/dev/" and "COM1" and becomes "/dev/ttyS0"; a bare "COM3" becomes
  // "ttyS2". Other paths come back unchanged.
  std::string text = path;
  size_t slash = text.rfind('/');
  std::string directory = slash == std::string::npos ? "" : text.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name.size() > 3 && name.find(':') == std::string::npos && isNumberedDeviceName(name.c_str(), "COM")) {
    unsigned long number = std::strtoul(name.c_str() + 3, nullptr, 10);
    // COM0 has no counterpart, and subtracting 1 from the unsigned 0 would wrap to a huge number,
    // so it keeps its name.
    if (number >= 1) return directory + "ttyS" + std::to_string(number - 1);
  }
  return text;
}

bool termiosConnectDevice(SerialDevice *device, const char *path) {
  std::string line = linePathFor(path);
  // O_NONBLOCK keeps the open from waiting for a carrier, O_NOCTTY keeps the line from becoming
  // the controlling terminal, and O_CLOEXEC keeps the descriptor out of programs started later.
  int fd = ::open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd == -1) {
    logPrintf(LOG_ERR, "cannot open serial device: %s: %s", line.c_str(), strerror(errno));
    return false;
  }
  if (!isatty(fd)) {
    logPrintf(LOG_ERR, "cannot open serial device: %s: %s", line.c_str(), strerror(ENOTTY));
    ::close(fd);
    // Set last, because logging and closing may both change errno.
    errno = ENOTTY;
    return false;
  }

  // The descriptor must be stored before prepareSerialDevice, which reads the line's present
  // setting through it.
  device->fd = fd;
  device->port = -1;
  if (!prepareSerialDevice(device)) {
    // Keeps the cause of the failure for the caller, since close may overwrite errno.
    int error = errno;
    ::close(fd);
    device->fd = -1;
    errno = error;
    return false;
  }
  logPrintf(serialLog, "device opened: %s: fd=%d", line.c_str(), fd);
  return true;
}

void termiosDisconnectDevice(SerialDevice *device) {}

bool termiosEnsureFileDescriptor(SerialDevice *device) { return true; }

// Clearing the structure is what switches off echo, translation and signals. It also leaves the
// speed at B0, which asks for a hang-up, so a speed has to be put before these settings come into
// force.
void termiosInitializeAttributes(SerialAttributes *attributes) {
  termios settings;
  std::memset(&settings, 0, sizeof(settings));
  // Raw: no echo, no translation, no signals; the receiver on.
  settings.c_cflag = CREAD | CS8;
  // One byte is enough to satisfy a read and the driver runs no timer of its own; time-outs are
  // kept by the functions that wait for input.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  storeSettings(attributes, settings);
}

// Takes a B constant from the table. Input and output speed are set together, and if either is
// refused neither is stored.
bool termiosPutSpeed(SerialAttributes *attributes, uint32_t speed) {
  return changeSettings(attributes, [&](termios &settings) {
    return cfsetispeed(&settings, speed) == 0 && cfsetospeed(&settings, speed) == 0;
  });
}

bool termiosPutDataBits(SerialAttributes *attributes, unsigned bits) {
  tcflag_t size;
  switch (bits) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      return false;
  }
  return changeSettings(attributes, [&](termios &settings) {
    // The size is a field of several bits, so the old value must be cleared before the new one is
    // merged in.
    settings.c_cflag = (settings.c_cflag & ~CSIZE) | size;
    return true;
  });
}

// The value 3, for one and a half stop bits, is refused here.
bool termiosPutStopBits(SerialAttributes *attributes, unsigned bits) {
  if (bits != 1 && bits != 2) return false;
  return changeSettings(attributes, [&](termios &settings) {
    if (bits == 2) {
      settings.c_cflag |= CSTOPB;
    } else {
      settings.c_cflag &= ~CSTOPB;
    }
    return true;
  });
}

// PARENB switches the parity bit on and PARODD makes it odd. With CMSPAR the bit is constant
// instead: PARODD then selects mark, and its absence space.
bool termiosPutParity(SerialAttributes *attributes, unsigned parity) {
  tcflag_t flags;
  switch (parity) {
    case SERIAL_PARITY_NONE:
      flags = 0;
      break;
    case SERIAL_PARITY_ODD:
      flags = PARENB | PARODD;
      break;
    case SERIAL_PARITY_EVEN:
      flags = PARENB;
      break;
    case SERIAL_PARITY_MARK:
      flags = PARENB | CMSPAR | PARODD;
      break;
    case SERIAL_PARITY_SPACE:
      flags = PARENB | CMSPAR;
      break;
    default:
      return false;
  }
  return changeSettings(attributes, [&](termios &settings) {
    // All three flags are cleared first; otherwise a change from mark to even would keep CMSPAR
    // and PARODD.
    settings.c_cflag = (settings.c_cflag & ~(PARENB | PARODD | CMSPAR)) | flags;
    return true;
  });
}

// Hardware flow control needs both bits of 0x0A. Given 0x0A it sets CRTSCTS and returns 0; given
// only 0x02 it clears CRTSCTS and returns 0x02 as not honoured.
unsigned termiosPutFlowControl(SerialAttributes *attributes, unsigned bits) {
  changeSettings(attributes, [&](termios &settings) {
    if ((bits & SERIAL_FLOW_HARDWARE) == SERIAL_FLOW_HARDWARE) {
      settings.c_cflag |= CRTSCTS;
      bits &= ~SERIAL_FLOW_HARDWARE;
    } else {
      settings.c_cflag &= ~CRTSCTS;
    }
    return true;
  });
  return bits;
}

// CLOCAL makes the driver ignore the modem status lines, so enabling modem control means clearing
// it.
bool termiosPutModemState(SerialAttributes *attributes, int enabled) {
  return changeSettings(attributes, [&](termios &settings) {
    if (enabled) {
      settings.c_cflag &= ~CLOCAL;
    } else {
      settings.c_cflag |= CLOCAL;
    }
    return true;
  });
}

unsigned termiosGetDataBits(const SerialAttributes *attributes) {
  switch (loadSettings(attributes).c_cflag & CSIZE) {
    case CS5:
      return 5;
    case CS6:
      return 6;
    case CS7:
      return 7;
    default:
      return 8;
  }
}

unsigned termiosGetStopBits(const SerialAttributes *attributes) {
  return (loadSettings(attributes).c_cflag & CSTOPB) ? 2 : 1;
}

// Mark and space count as well, because termiosPutParity sets PARENB for them too.
unsigned termiosGetParityBit(const SerialAttributes *attributes) {
  return (loadSettings(attributes).c_cflag & PARENB) ? 1 : 0;
}

bool termiosGetAttributes(SerialDevice *device, SerialAttributes *attributes) {
  termios settings;
  if (tcgetattr(device->fd, &settings) == -1) {
    logErrnoFailure("tcgetattr");
    return false;
  }
  storeSettings(attributes, cleanSettings(settings));
  return true;
}

bool termiosPutAttributes(SerialDevice *device, const SerialAttributes *attributes) {
  termios settings = loadSettings(attributes);
  // TCSANOW takes effect without waiting for queued output, so bytes that must leave under the old
  // setting have to be drained beforehand.
  if (tcsetattr(device->fd, TCSANOW, &settings) == -1) {
    logErrnoFailure("tcsetattr");
    return false;
  }
  return true;
}

bool flushQueue(SerialDevice *device, int queue) {
  if (tcflush(device->fd, queue) == -1) {
    logErrnoFailure("tcflush");
    return false;
  }
  return true;
}

bool termiosCancelInput(SerialDevice *device) { return flushQueue(device, TCIFLUSH); }

bool termiosCancelOutput(SerialDevice *device) { return flushQueue(device, TCOFLUSH); }

bool termiosDrainOutput(SerialDevice *device) {
  while (tcdrain(device->fd) == -1) {
    // A signal may interrupt the wait before the output has gone; the drain is then simply started
    // again.
    if (errno == EINTR) continue;
    logErrnoFailure("tcdrain");
    return false;
  }
  return true;
}

// Input that is already there is taken without a pass of the wait loop.
bool inputReady(int fd) {
  pollfd descriptor = {fd, POLLIN, 0};
  // A hang-up or error on the line also makes poll return 1. It counts as ready, so that the
  // following read meets the condition instead of a wait.
  return ::poll(&descriptor, 1, 0) > 0;
}

bool termiosPollInput(SerialDevice *device, int timeout) {
  if (inputReady(device->fd)) return true;
  // Zero and negative time-outs mean a single check without waiting.
  if (timeout <= 0) {
    errno = EAGAIN;
    return false;
  }
  return awaitDescriptorInput(device->fd, timeout);
}

ssize_t termiosGetData(SerialDevice *device, void *buffer, size_t size, int initialTimeout, int subsequentTimeout) {
  return readDeviceDescriptor(device->fd, buffer, size, initialTimeout, subsequentTimeout, "read");
}

ssize_t termiosPutData(SerialDevice *device, const void *data, size_t size) {
  return writeDescriptorAll(device->fd, data, size);
}

bool termiosGetLines(SerialDevice *device) {
  int bits;
  if (ioctl(device->fd, TIOCMGET, &bits) == -1) {
    if (!lacksModemLines(errno)) {
      logErrnoFailure("TIOCMGET");
      return false;
    }
    // The refused call supplied no bits, so every line is reported down and the operation still
    // succeeds.
    bits = 0;
  }
  device->lineState = fromModemBits(bits);
  return true;
}

// The request, TIOCMBIS or TIOCMBIC, changes only the lines named in the mask. An empty set skips
// the call, and a line without modem control counts as success.
bool changeModemBits(SerialDevice *device, unsigned long request, const char *action, uint8_t lines) {
  int bits = toModemBits(lines);
  if (!bits) return true;
  if (ioctl(device->fd, request, &bits) == -1 && !lacksModemLines(errno)) {
    logErrnoFailure(action);
    return false;
  }
  return true;
}

// Lines are raised first and lowered second, so one named in both sets ends low. If raising fails,
// lowering is not tried.
bool termiosPutLines(SerialDevice *device, uint8_t high, uint8_t low) {
  return changeModemBits(device, TIOCMBIS, "TIOCMBIS", high) && changeModemBits(device, TIOCMBIC, "TIOCMBIC", low);
}

bool termiosRegisterWaitLines(SerialDevice *device, uint8_t lines) { return true; }

// TIOCMIWAIT would block the whole event loop.
bool termiosMonitorWaitLines(SerialDevice *device) { return false; }

bool termiosMonitorInput(SerialDevice *device, SerialInputCallback callback, void *data) {
  // A device has one monitor at a time. The old one is cancelled before another is placed, and
  // clearing the pointer prevents a second cancel of the same handle.
  if (device->inputMonitor) {
    cancelHandle(device->inputMonitor);
    device->inputMonitor = nullptr;
  }
  // For a null callback the cancel above was the whole job, and it succeeds even when no monitor
  // was in place.
  if (!callback) return true;
  return watchFileInput(&device->inputMonitor, device->fd, callback, data);
}

void termiosBeginRestart(SerialDevice *device) {}

}  // namespace

const SerialPlatformOperations termiosSerialOperations = {
    .name = "termios",
    .attributesSize = sizeof(termios),
    .speeds = termiosSpeeds,
    .serialConnectDevice = termiosConnectDevice,
    .serialDisconnectDevice = termiosDisconnectDevice,
    .serialEnsureFileDescriptor = termiosEnsureFileDescriptor,
    .serialInitializeAttributes = termiosInitializeAttributes,
    .serialPutSpeed = termiosPutSpeed,
    .serialPutDataBits = termiosPutDataBits,
    .serialPutStopBits = termiosPutStopBits,
    .serialPutParity = termiosPutParity,
    .serialPutFlowControl = termiosPutFlowControl,
    .serialPutModemState = termiosPutModemState,
    .serialGetDataBits = termiosGetDataBits,
    .serialGetStopBits = termiosGetStopBits,
    .serialGetParityBit = termiosGetParityBit,
    .serialGetAttributes = termiosGetAttributes,
    .serialPutAttributes = termiosPutAttributes,
    .serialCancelInput = termiosCancelInput,
    .serialCancelOutput = termiosCancelOutput,
    .serialDrainOutput = termiosDrainOutput,
    .serialPollInput = termiosPollInput,
    .serialGetData = termiosGetData,
    .serialPutData = termiosPutData,
    .serialGetLines = termiosGetLines,
    .serialPutLines = termiosPutLines,
    .serialRegisterWaitLines = termiosRegisterWaitLines,
    .serialMonitorWaitLines = termiosMonitorWaitLines,
    .serialMonitorInput = termiosMonitorInput,
    .serialBeginRestart = termiosBeginRestart,
};
