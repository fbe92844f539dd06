#pragma once
// The boundary between the serial layer and the system: the port record the
// layer keeps, the record of one complete port setting, and the operations a
// platform carries out on them. termios is installed by default; the DOS
// UART and BIOS back end and test doubles are installed for a scope.
#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/installed_record.h"

struct MonitorNotice;
struct RequestHandle;

// One complete port setting (speed, character format, flow control), laid
// out by the platform. The layer only clears, copies and compares it whole.
struct SerialAttributes {
  alignas(8) unsigned char bytes[64];
};

// Modem-line bits: outputs, then inputs (ring and carrier in the same byte).
constexpr uint8_t SERIAL_LINE_DTR = 0x01;
constexpr uint8_t SERIAL_LINE_RTS = 0x02;
constexpr uint8_t SERIAL_LINE_CTS = 0x10;
constexpr uint8_t SERIAL_LINE_DSR = 0x20;
constexpr uint8_t SERIAL_LINE_RNG = 0x40;
constexpr uint8_t SERIAL_LINE_CAR = 0x80;

struct SerialDevice {
  int fd;
  FILE *stream;
  SerialAttributes originalAttributes;
  SerialAttributes currentAttributes;
  SerialAttributes pendingAttributes;
  uint8_t lineState;
  uint8_t waitLines;
  // The platform's port number (DOS: 0 for COM1; termios: -1).
  int port;
  // The platform's input monitor, while one is in place.
  RequestHandle *inputMonitor;
};

// One row of the platform's speed table; the table ends with baud 0.
struct SerialSpeed {
  unsigned baud;
  uint32_t speed;
};

using SerialInputCallback = int (*)(const MonitorNotice *notice);

struct SerialPlatformOperations {
  const char *name;
  // How many bytes of SerialAttributes the platform's setting takes.
  size_t attributesSize;
  const SerialSpeed *speeds;

  // Opens the port, fills fd and port, then runs prepareSerialDevice.
  bool (*serialConnectDevice)(SerialDevice *device, const char *path);
  void (*serialDisconnectDevice)(SerialDevice *device);
  bool (*serialEnsureFileDescriptor)(SerialDevice *device);

  void (*serialInitializeAttributes)(SerialAttributes *attributes);
  bool (*serialPutSpeed)(SerialAttributes *attributes, uint32_t speed);
  bool (*serialPutDataBits)(SerialAttributes *attributes, unsigned bits);
  bool (*serialPutStopBits)(SerialAttributes *attributes, unsigned bits);
  bool (*serialPutParity)(SerialAttributes *attributes, unsigned parity);
  // The flow-control bits it could not honour, 0 when all were.
  unsigned (*serialPutFlowControl)(SerialAttributes *attributes, unsigned bits);
  bool (*serialPutModemState)(SerialAttributes *attributes, int enabled);
  unsigned (*serialGetDataBits)(const SerialAttributes *attributes);
  unsigned (*serialGetStopBits)(const SerialAttributes *attributes);
  unsigned (*serialGetParityBit)(const SerialAttributes *attributes);

  bool (*serialGetAttributes)(SerialDevice *device, SerialAttributes *attributes);
  bool (*serialPutAttributes)(SerialDevice *device, const SerialAttributes *attributes);

  bool (*serialCancelInput)(SerialDevice *device);
  bool (*serialCancelOutput)(SerialDevice *device);
  bool (*serialDrainOutput)(SerialDevice *device);

  // False with errno EAGAIN when no input came in time.
  bool (*serialPollInput)(SerialDevice *device, int timeout);
  ssize_t (*serialGetData)(SerialDevice *device, void *buffer, size_t size, int initialTimeout, int subsequentTimeout);
  ssize_t (*serialPutData)(SerialDevice *device, const void *data, size_t size);

  // Reads the modem status into lineState.
  bool (*serialGetLines)(SerialDevice *device);
  bool (*serialPutLines)(SerialDevice *device, uint8_t high, uint8_t low);
  bool (*serialRegisterWaitLines)(SerialDevice *device, uint8_t lines);
  // Waits for a change of the registered lines; false when it cannot.
  bool (*serialMonitorWaitLines)(SerialDevice *device);

  // A null callback stops the monitor. False when input cannot be monitored.
  bool (*serialMonitorInput)(SerialDevice *device, SerialInputCallback callback, void *data);
  void (*serialBeginRestart)(SerialDevice *device);
};

extern const SerialPlatformOperations termiosSerialOperations;
// Built into the DOS targets only.
extern const SerialPlatformOperations dosSerialOperations;

extern InstalledRecord<SerialPlatformOperations> installedSerialPlatform;
inline const SerialPlatformOperations &getSerialPlatform() { return installedSerialPlatform.get(); }

// Installs another record for the life of the scope.
using SerialPlatformScope = InstalledRecordScope<SerialPlatformOperations, installedSerialPlatform>;

// Run by a platform's connect once the port is open: reads the hardware
// setting as the original and the current one, and the defaults as pending.
bool prepareSerialDevice(SerialDevice *device);
// The row for a baud rate, or null with the warning "undefined serial baud".
const SerialSpeed *findSerialSpeed(unsigned baud);
