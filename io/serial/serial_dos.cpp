// The serial platform of the DOS build: the port setting is the BIOS
// initialisation byte plus a speed word; speeds up to 9600 baud go through
// the BIOS serial service, faster ones straight into the UART's divisor
// latch. Input comes through the BIOS, polled every millisecond; output goes
// through the DOS device file; the modem lines are the UART's registers.
#include <fcntl.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/dos/addresses.h"
#include "core/dos/dos_services.h"
#include "core/dos/hardware.h"
#include "core/dos/interrupts.h"
#include "core/dos/ports.h"
#include "core/log.h"
#include "core/loop/descriptor_io.h"
#include "core/loop/wait.h"
#include "core/timing.h"
#include "io/serial/serial.h"

namespace {

constexpr int serialLog = LOG_CATEGORY(SERIAL_IO);

constexpr uint8_t biosSerialInterrupt = 0x14;
// Dividing this by a baud rate gives the divisor, and dividing it by a divisor gives the baud
// rate: 115200 / 12 = 9600.
constexpr unsigned uartClock = 115200;

// UART registers, from the port's base.
constexpr uint16_t divisorLowRegister = 0;
// The two divisor registers answer at offsets 0 and 1 only while divisorLatchAccess is set in the
// line control register; otherwise the same offsets are the data and interrupt enable registers.
constexpr uint16_t divisorHighRegister = 1;
constexpr uint16_t lineControlRegister = 3;
constexpr uint16_t modemControlRegister = 4;
constexpr uint16_t modemStatusRegister = 6;
constexpr uint8_t divisorLatchAccess = 0x80;

// Fields of the BIOS initialisation byte. The lower five bits have the same layout as the UART's
// line control register, which lets one byte serve both ways of programming the port.
constexpr uint8_t speedCodeMask = 0xE0;
constexpr uint8_t parityMask = 0x18;
constexpr uint8_t stopBitsMask = 0x04;
constexpr uint8_t dataBitsMask = 0x03;
constexpr uint8_t highestBiosSpeedCode = 7;

// Divisor in the low half, speed code in the high half: speedWord(12, 7) is 0x0007000C.
constexpr uint32_t speedWord(uint16_t divisor, uint16_t code) { return divisor | uint32_t(code) << 16; }

// Codes 0 to 7 are the BIOS's own; 8 to 11 only tell dosPutAttributes to program the divisor
// itself. Integer division of uartClock by each divisor gives its row's baud back (115200 / 1047 =
// 110), which dosGetAttributes relies on.
constexpr SerialSpeed dosSpeeds[] = {
    {110, speedWord(1047, 0)},
    {150, speedWord(768, 1)},
    {300, speedWord(384, 2)},
    {600, speedWord(192, 3)},
    {1200, speedWord(96, 4)},
    {2400, speedWord(48, 5)},
    {4800, speedWord(24, 6)},
    {9600, speedWord(12, 7)},
    {19200, speedWord(6, 8)},
    {38400, speedWord(3, 9)},
    {57600, speedWord(2, 10)},
    {115200, speedWord(1, 11)},
    {0, 0},
};

// The 8-byte setting: byte 0 the BIOS initialisation byte, bytes 4-7 the
// speed word (divisor, speed code; little-endian). Bytes 1-2 keep the divisor
// of a port found at a speed without a row, so that it gets it back.
struct DosAttributes {
  uint8_t initByte;
  uint16_t foundDivisor;
  uint32_t speed;

  uint16_t divisor() const { return speed & 0xFFFF; }
  uint16_t speedCode() const { return speed >> 16; }
};

uint16_t getLittleWord(const unsigned char *bytes) { return bytes[0] | bytes[1] << 8; }

void putLittleWord(unsigned char *bytes, uint16_t value) {
  bytes[0] = value & 0xFF;
  bytes[1] = value >> 8;
}

DosAttributes load(const SerialAttributes *attributes) {
  const unsigned char *bytes = attributes->bytes;
  return {bytes[0], getLittleWord(bytes + 1), speedWord(getLittleWord(bytes + 4), getLittleWord(bytes + 6))};
}

// The whole record is cleared first, so byte 3 and the tail are zero and equal settings compare
// equal as bytes.
void store(SerialAttributes *attributes, const DosAttributes &setting) {
  unsigned char *bytes = attributes->bytes;
  std::memset(bytes, 0, sizeof(attributes->bytes));
  bytes[0] = setting.initByte;
  putLittleWord(bytes + 1, setting.foundDivisor);
  putLittleWord(bytes + 4, setting.divisor());
  putLittleWord(bytes + 6, setting.speedCode());
}

// Runs a load, edit, store cycle. When apply refuses, nothing is stored and the record keeps its
// former setting.
template <class Change>
bool change(SerialAttributes *attributes, Change apply) {
  DosAttributes setting = load(attributes);
  if (!apply(setting)) return false;
  store(attributes, setting);
  return true;
}

void putSpeedCode(DosAttributes &setting) {
  // Only three bits fit: code 7 becomes 0xE0, while code 8 wraps to 0. The wrapped bits do not
  // reach the hardware, because dosPutAttributes strips them for codes above 7.
  setting.initByte = (setting.initByte & ~speedCodeMask) | (setting.speedCode() & 7) << 5;
}

// The BIOS table holds one 16-bit base address per port, so port 1 is read at offset 2. An entry
// of 0 means that there is no such port; dosConnectDevice turns those away before any register is
// touched.
uint16_t portBase(const SerialDevice *device) {
  return dos::readConventionalWord(dos::biosSerialPortTable + 2 * device->port);
}

uint8_t readRegister(const SerialDevice *device, uint16_t reg) { return dos::readPortByte(portBase(device) + reg); }

void writeRegister(const SerialDevice *device, uint16_t reg, uint8_t value) {
  dos::writePortByte(portBase(device) + reg, value);
}

// The BIOS takes the function in AH, the data byte in AL and the port number in DX. Results come
// back in the returned copy of the registers.
dos::RealModeRegisters callBiosSerial(const SerialDevice *device, uint8_t function, uint8_t data = 0) {
  dos::RealModeRegisters registers{};
  dos::setHighByte(registers.eax, function);
  dos::setLowByte(registers.eax, data);
  dos::setLowWord(registers.edx, uint16_t(device->port));
  dos::simulateRealModeInterrupt(biosSerialInterrupt, &registers);
  return registers;
}

// The number after the first "COM" of the path's DOS true name, less one.
int findPortNumber(const char *path) {
  std::string name;
  if (!dos::getTrueName(path, name)) return -1;
  for (char &character : name) character = char(std::toupper(static_cast<unsigned char>(character)));

  size_t com = name.find("COM");
  if (com == std::string::npos) return -1;
  // "COM2" gives 1. Without digits after "COM" the number stays 0 and the result is -1, which the
  // caller takes as failure.
  int number = 0;
  for (size_t index = com + 3; index < name.size() && std::isdigit(static_cast<unsigned char>(name[index]));
       index += 1) {
    number = number * 10 + (name[index] - '0');
    // Ends a long run of digits before the int can overflow; a number this large fails the
    // caller's port check in any case.
    if (number > 1000) break;
  }
  return number - 1;
}

bool dosConnectDevice(SerialDevice *device, const char *path) {
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd == -1) {
    logPrintf(LOG_ERR, "cannot open serial device: %s: %s", path, strerror(errno));
    return false;
  }

  device->port = findPortNumber(path);
  if (device->port < 0) {
    logPrintf(LOG_ERR, "could not determine serial device number: %s", path);
    ::close(fd);
    return false;
  }

  // Only the four ports of the BIOS table, and only one that has a UART:
  // nothing else (a parallel port's address) is ever programmed as one.
  if (device->port >= int(dos::biosSerialPortCount) || portBase(device) == 0) {
    logPrintf(LOG_ERR, "cannot open serial device: %s: %s", path, strerror(ENODEV));
    ::close(fd);
    errno = ENODEV;
    return false;
  }

  // The port number and descriptor must be in place before this call, since reading the present
  // setting goes through the port's registers.
  device->fd = fd;
  if (!prepareSerialDevice(device)) {
    ::close(fd);
    device->fd = -1;
    return false;
  }
  logPrintf(serialLog, "device opened: %s: fd=%d", path, fd);
  return true;
}

void dosDisconnectDevice(SerialDevice *device) {}

bool dosEnsureFileDescriptor(SerialDevice *device) { return true; }

// 0xE3 is speed code 7, no parity, one stop bit and eight data bits. The speed word names the same
// 9600 baud, as the two must agree.
void dosInitializeAttributes(SerialAttributes *attributes) { store(attributes, {0xE3, 0, speedWord(12, 7)}); }

// Takes the speed word of a table row, not a baud rate. A divisor kept from the port as found is
// dropped, since the chosen speed replaces it.
bool dosPutSpeed(SerialAttributes *attributes, uint32_t speed) {
  return change(attributes, [&](DosAttributes &setting) {
    setting.speed = speed;
    setting.foundDivisor = 0;
    logPrintf(serialLog, "put speed: bps=%u divisor=%u", setting.speedCode(), setting.divisor());
    putSpeedCode(setting);
    return true;
  });
}

bool dosPutDataBits(SerialAttributes *attributes, unsigned bits) {
  if (bits != 7 && bits != 8) return false;
  return change(attributes, [&](DosAttributes &setting) {
    setting.initByte = (setting.initByte & ~dataBitsMask) | (bits == 8 ? 0x03 : 0x02);
    return true;
  });
}

bool dosPutStopBits(SerialAttributes *attributes, unsigned bits) {
  if (bits != 1 && bits != 2) return false;
  return change(attributes, [&](DosAttributes &setting) {
    setting.initByte = (setting.initByte & ~stopBitsMask) | (bits == 2 ? stopBitsMask : 0);
    return true;
  });
}

// Bit 3 switches parity on and bit 4 makes it even, hence 0x08 for odd and 0x18 for even. Mark and
// space parity are refused and leave the setting alone.
bool dosPutParity(SerialAttributes *attributes, unsigned parity) {
  uint8_t bits;
  switch (parity) {
    case SERIAL_PARITY_EVEN:
      bits = 0x18;
      break;
    case SERIAL_PARITY_NONE:
      bits = 0x00;
      break;
    case SERIAL_PARITY_ODD:
      bits = 0x08;
      break;
    default:
      return false;
  }
  return change(attributes, [&](DosAttributes &setting) {
    setting.initByte = (setting.initByte & ~parityMask) | bits;
    return true;
  });
}

// Handing every requested bit back reports that none was honoured; a request for no flow control
// therefore succeeds with 0.
unsigned dosPutFlowControl(SerialAttributes *attributes, unsigned bits) { return bits; }

// Succeeds only for a request to leave modem control off.
bool dosPutModemState(SerialAttributes *attributes, int enabled) { return !enabled; }

unsigned dosGetDataBits(const SerialAttributes *attributes) {
  return (load(attributes).initByte & dataBitsMask) == 0x02 ? 7 : 8;
}

unsigned dosGetStopBits(const SerialAttributes *attributes) {
  return (load(attributes).initByte & stopBitsMask) ? 2 : 1;
}

unsigned dosGetParityBit(const SerialAttributes *attributes) {
  return (load(attributes).initByte & parityMask) ? 1 : 0;
}

bool dosGetAttributes(SerialDevice *device, SerialAttributes *attributes) {
  uint8_t lineControl;
  uint8_t high;
  uint8_t low;
  {
    // While the latch is open, an interrupt handler reading offset 0 would get half of the divisor
    // instead of a received byte, so interrupts stay off until line control is restored.
    dos::InterruptsDisabled held;
    lineControl = readRegister(device, lineControlRegister);
    writeRegister(device, lineControlRegister, lineControl | divisorLatchAccess);
    high = readRegister(device, divisorHighRegister);
    low = readRegister(device, divisorLowRegister);
    writeRegister(device, lineControlRegister, lineControl);
  }

  // Line control supplies the format bits as they are; putSpeedCode below overwrites its upper
  // three bits with the speed code.
  DosAttributes setting = {lineControl, 0, 0};
  uint16_t divisor = high << 8 | low;
  // A divisor of 0 is caught before the division. Divisor 12 gives 9600 and finds its row; divisor
  // 5 gives 23040, which has none. The lookup uses the installed platform's table.
  const SerialSpeed *speed = divisor ? findSerialSpeed(uartClock / divisor) : nullptr;
  if (speed) {
    setting.speed = speed->speed;
  } else {
    logPrintf(LOG_WARNING, "unsupported serial divisor: %d", divisor);
    // The speed word stays 0 here, and that is the mark by which dosPutAttributes knows to write
    // foundDivisor back.
    setting.foundDivisor = divisor;
  }
  putSpeedCode(setting);
  store(attributes, setting);
  return true;
}

// The line control value must come without the latch bit: the last write closes the latch and sets
// the character format in one step. For 19200 baud the divisor bytes are 6 and 0.
void putDivisor(const SerialDevice *device, uint8_t lineControl, uint16_t divisor) {
  logPrintf(serialLog, "put attributes: port=%d lcr=0X%02X divisor=%u", device->port, lineControl, divisor);
  dos::InterruptsDisabled held;
  writeRegister(device, lineControlRegister, lineControl | divisorLatchAccess);
  writeRegister(device, divisorLowRegister, divisor & 0xFF);
  writeRegister(device, divisorHighRegister, divisor >> 8);
  writeRegister(device, lineControlRegister, lineControl);
}

bool dosPutAttributes(SerialDevice *device, const SerialAttributes *attributes) {
  DosAttributes setting = load(attributes);
  // Removes the speed code, whose top bit would otherwise land on the latch bit: 0xE3 becomes
  // 0x03, eight data bits without parity.
  uint8_t lineControl = setting.initByte & 0x1F;

  if (setting.speed == 0) {
    // A speed the table does not know, as the port was found.
    putDivisor(device, lineControl, setting.foundDivisor);
  } else if (setting.speedCode() > highestBiosSpeedCode) {
    // These codes do not fit the initialisation byte: 19200 baud, code 8, would reach the BIOS as
    // code 0, which is 110 baud.
    putDivisor(device, lineControl, setting.divisor());
  } else {
    logPrintf(serialLog, "put attributes: port=%d byte=0X%02X", device->port, setting.initByte);
    callBiosSerial(device, 0x00, setting.initByte);
  }
  return true;
}

// Stands in three slots of the operations record: cancelling input, cancelling output and
// draining. It touches no data and lets the caller go on.
bool dosCancel(SerialDevice *device) { return true; }

// Function 3 returns the line status in AH, where bit 0 says that a received byte is waiting.
bool dataReady(const SerialDevice *device) { return dos::highByte(callBiosSerial(device, 0x03).eax) & 0x01; }

bool dosPollInput(SerialDevice *device, int timeout) {
  TimeSpan period;
  if (timeout) beginPeriod(&period, timeout);

  while (!dataReady(device)) {
    // With a time-out of 0 the period was never begun, so that test must come first. Input is then
    // checked exactly once.
    if (!timeout || periodElapsed(&period, nullptr)) {
      errno = EAGAIN;
      return false;
    }
    waitMilliseconds(1);
  }
  return true;
}

ssize_t dosGetData(SerialDevice *device, void *buffer, size_t size, int initialTimeout, int subsequentTimeout) {
  unsigned char *bytes = static_cast<unsigned char *>(buffer);
  size_t count = 0;
  int timeout = initialTimeout;
  // Polling comes before each read because BIOS function 2 itself waits for a byte. The first byte
  // gets initialTimeout, each later one subsequentTimeout: if 3 of 10 bytes arrive, the call
  // returns 3 once the next wait runs out.
  while (count < size && dosPollInput(device, timeout)) {
    bytes[count++] = dos::lowByte(callBiosSerial(device, 0x02).eax);
    timeout = subsequentTimeout;
  }
  // Nothing received is reported as 0 with EAGAIN, not as -1.
  if (!count) errno = EAGAIN;
  return count;
}

ssize_t dosPutData(SerialDevice *device, const void *data, size_t size) {
  return writeDescriptorAll(device->fd, data, size);
}

bool dosGetLines(SerialDevice *device) {
  // The outputs as they stand, so that a restart puts them back as found.
  uint8_t status = readRegister(device, modemStatusRegister) & 0xF0;
  // The line constants match the register bits. The low half of the status register holds change
  // flags that would pass for DTR and RTS, hence its mask: status 0x31 and control 0x0B give 0x33.
  uint8_t control = readRegister(device, modemControlRegister) & (SERIAL_LINE_DTR | SERIAL_LINE_RTS);
  device->lineState = status | control;
  return true;
}

// Reads, edits and writes back the register, so its other bits survive; interrupts are off so that
// no handler's change is lost in between. A line named in both sets ends low.
bool dosPutLines(SerialDevice *device, uint8_t high, uint8_t low) {
  dos::InterruptsDisabled held;
  uint8_t control = readRegister(device, modemControlRegister);
  writeRegister(device, modemControlRegister, (control | high) & ~low);
  return true;
}

bool dosRegisterWaitLines(SerialDevice *device, uint8_t lines) { return true; }

bool dosMonitorWaitLines(SerialDevice *device) { return false; }

// The answer is false even for a null callback, as there is never a monitor to stop.
bool dosMonitorInput(SerialDevice *device, SerialInputCallback callback, void *data) { return false; }

void dosBeginRestart(SerialDevice *device) {}

}  // namespace

const SerialPlatformOperations dosSerialOperations = {
    .name = "dos",
    .attributesSize = 8,
    .speeds = dosSpeeds,
    .serialConnectDevice = dosConnectDevice,
    .serialDisconnectDevice = dosDisconnectDevice,
    .serialEnsureFileDescriptor = dosEnsureFileDescriptor,
    .serialInitializeAttributes = dosInitializeAttributes,
    .serialPutSpeed = dosPutSpeed,
    .serialPutDataBits = dosPutDataBits,
    .serialPutStopBits = dosPutStopBits,
    .serialPutParity = dosPutParity,
    .serialPutFlowControl = dosPutFlowControl,
    .serialPutModemState = dosPutModemState,
    .serialGetDataBits = dosGetDataBits,
    .serialGetStopBits = dosGetStopBits,
    .serialGetParityBit = dosGetParityBit,
    .serialGetAttributes = dosGetAttributes,
    .serialPutAttributes = dosPutAttributes,
    .serialCancelInput = dosCancel,
    .serialCancelOutput = dosCancel,
    .serialDrainOutput = dosCancel,
    .serialPollInput = dosPollInput,
    .serialGetData = dosGetData,
    .serialPutData = dosPutData,
    .serialGetLines = dosGetLines,
    .serialPutLines = dosPutLines,
    .serialRegisterWaitLines = dosRegisterWaitLines,
    .serialMonitorWaitLines = dosMonitorWaitLines,
    .serialMonitorInput = dosMonitorInput,
    .serialBeginRestart = dosBeginRestart,
};
