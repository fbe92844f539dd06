/*
 * Opens, configures and drives serial ports on top of a replaceable set of platform operations.
 * Each device holds three sets of attributes: the original ones found on the port, the current
 * ones last written to it, and the pending ones that the setters edit. Setters don't touch the
 * port; reads, writes and waits for input first flush the pending set, which is written only if it
 * differs from the current one. Closing puts the original set back. Modem line control and line
 * waits go straight to the platform and don't flush.
 */
#include "io/serial/serial.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "core/device.h"
#include "core/log.h"
#include "core/loop/wait.h"
#include "core/owned.h"
#include "core/parameters.h"
#include "core/parse.h"
#include "core/strings.h"

namespace {

constexpr int serialLog = LOG_CATEGORY(SERIAL_IO);

// Indexes the values parsed from an identifier, so the order must match serialParameterNames entry
// for entry.
enum SerialParameterIndex {
  SERIAL_PARM_NAME,
  SERIAL_PARM_BAUD,
  SERIAL_PARM_DATA_BITS,
  SERIAL_PARM_STOP_BITS,
  SERIAL_PARM_PARITY,
  SERIAL_PARM_FLOW_CONTROL,
};

constexpr const char *const serialParameterNames[] = {"name",   "baud",        "dataBits", "stopBits",
                                                      "parity", "flowControl", nullptr};

struct WordValue {
  const char *word;
  unsigned value;
};

constexpr WordValue parityWords[] = {{"none", SERIAL_PARITY_NONE},
                                     {"odd", SERIAL_PARITY_ODD},
                                     {"even", SERIAL_PARITY_EVEN},
                                     {"space", SERIAL_PARITY_SPACE},
                                     {"mark", SERIAL_PARITY_MARK}};
constexpr WordValue flowWords[] = {{"none", SERIAL_FLOW_NONE}, {"hardware", SERIAL_FLOW_HARDWARE}};

// The entries are tried in table order and the first match wins, ignoring case. When none matches,
// the value is left unset and must not be read.
template <size_t count>
bool pickWord(unsigned *value, const char *text, const WordValue (&words)[count]) {
  for (const WordValue &word : words) {
    if (startsWithIgnoringCase(text, word.word)) {
      *value = word.value;
      return true;
    }
  }
  return false;
}

const SerialPlatformOperations &platform() { return getSerialPlatform(); }

// Compares the whole byte array, including bytes the platform may not use. Those must therefore
// hold the same values on both sides, or equal settings would look different.
bool sameAttributes(const SerialAttributes &first, const SerialAttributes &second) {
  return std::memcmp(first.bytes, second.bytes, sizeof(first.bytes)) == 0;
}

// Writes the attributes only if they differ from what the port already has, which keeps the flush
// before every transfer cheap. Output is drained first so that bytes already queued leave under
// the old settings. The current set is updated only after a successful write, so a failed one is
// tried again at the next flush.
bool writeSerialAttributes(SerialDevice *device, const SerialAttributes *attributes) {
  if (sameAttributes(*attributes, device->currentAttributes)) return true;

  drainSerialOutput(device);
  logHexBytes(serialLog, "attributes", attributes->bytes, platform().attributesSize);
  if (!platform().serialPutAttributes(device, attributes)) return false;
  device->currentAttributes = *attributes;
  return true;
}

// A refused value leaves the pending setting as it was.
template <class Put>
bool changePendingAttributes(SerialDevice *device, Put put) {
  SerialAttributes attributes = device->pendingAttributes;
  if (!put(&attributes)) return false;
  device->pendingAttributes = attributes;
  return true;
}

// Empty text means the parameter was not given, and the default stays. Otherwise the text is
// parsed and passed to the matching setter, which changes only the pending attributes.
bool applySerialParameter(SerialDevice *device, const char *text, SerialParameterIndex index) {
  if (!*text) return true;
  unsigned value;

  switch (index) {
    case SERIAL_PARM_BAUD:
      if (!parseUnsignedInteger(&value, text)) {
        logPrintf(LOG_WARNING, "invalid serial baud: %s", text);
        return false;
      }
      return setSerialBaud(device, value);

    case SERIAL_PARM_DATA_BITS:
      if (!parseUnsignedInteger(&value, text)) {
        logPrintf(LOG_WARNING, "invalid serial data bit count: %s", text);
        return false;
      }
      return setSerialDataBits(device, value);

    case SERIAL_PARM_STOP_BITS:
      if (!parseUnsignedInteger(&value, text)) {
        logPrintf(LOG_WARNING, "invalid serial stop bit count: %s", text);
        return false;
      }
      return setSerialStopBits(device, value);

    case SERIAL_PARM_PARITY:
      if (!pickWord(&value, text, parityWords)) {
        logPrintf(LOG_WARNING, "invalid serial parity: %s", text);
        return false;
      }
      return setSerialParity(device, value);

    case SERIAL_PARM_FLOW_CONTROL:
      if (!pickWord(&value, text, flowWords)) {
        logPrintf(LOG_WARNING, "invalid serial flow control: %s", text);
        return false;
      }
      return setSerialFlowControl(device, value);

    case SERIAL_PARM_NAME:
      break;
  }
  return true;
}

// Remembers which lines are registered, so asking for the same set again costs no platform call.
// Zero clears the registration.
bool setSerialWaitLines(SerialDevice *device, uint8_t lines) {
  if (lines == device->waitLines) return true;
  if (!platform().serialRegisterWaitLines(device, lines)) return false;
  device->waitLines = lines;
  return true;
}

// Blocks until every line in high is up and every line in low is down. The state is tested before
// the first wait, so a condition that already holds returns at once, and again after each wake-up,
// since one change may not satisfy all the lines.
bool waitForSerialLines(SerialDevice *device, uint8_t high, uint8_t low) {
  if (!setSerialWaitLines(device, high | low)) return false;
  while (!testSerialLines(device, high, low)) {
    if (!platform().serialMonitorWaitLines(device)) {
      setSerialWaitLines(device, 0);
      return false;
    }
  }
  setSerialWaitLines(device, 0);
  return true;
}

// Waits for an edge rather than a level. For a rising edge it first waits until the line is down,
// then registers the line and waits for the next change. The registration has to be made again
// because waitForSerialLines clears it on return.
bool waitForSerialLineTransition(SerialDevice *device, uint8_t line, bool up) {
  bool changed = false;
  if (waitForSerialLines(device, up ? 0 : line, up ? line : 0) && setSerialWaitLines(device, line)) {
    changed = platform().serialMonitorWaitLines(device);
  }
  setSerialWaitLines(device, 0);
  return changed;
}

}  // namespace

// The tests go from specific to general: a numbered COM name, then the serial qualifier, then any
// name with no qualifier. The middle test gets the caller's pointer itself, so it can move it past
// the qualifier; the others see only the text.
bool isSerialDeviceIdentifier(const char **identifier) {
  if (isNumberedDeviceName(*identifier, "COM")) return true;
  if (stripQualifier(identifier, "serial")) return true;
  return isUnqualified(*identifier);
}

void initializeSerialAttributes(SerialAttributes *attributes) {
  const SerialPlatformOperations &operations = platform();
  // Cleared first so that bytes the platform doesn't fill compare equal in sameAttributes.
  std::memset(attributes, 0, sizeof(*attributes));
  operations.serialInitializeAttributes(attributes);

  // The defaults are 9600 baud, 8 data bits, 1 stop bit, no parity and no flow control. One that
  // the platform refuses is logged and skipped, and the rest are still set.
  const unsigned baud = 9600;
  const SerialSpeed *speed = findSerialSpeed(baud);
  if (!speed || !operations.serialPutSpeed(attributes, speed->speed)) {
    logPrintf(LOG_WARNING, "default serial baud not supported: %u", baud);
  }
  const unsigned dataBits = 8;
  if (!operations.serialPutDataBits(attributes, dataBits)) {
    logPrintf(LOG_WARNING, "default serial data bits not supported: %u", dataBits);
  }
  const unsigned stopBits = 1;
  if (!operations.serialPutStopBits(attributes, stopBits)) {
    logPrintf(LOG_WARNING, "default serial stop bits not supported: %u", stopBits);
  }
  const unsigned parity = SERIAL_PARITY_NONE;
  if (!operations.serialPutParity(attributes, parity)) {
    logPrintf(LOG_WARNING, "default serial parity not supported: %u", parity);
  }
  // Unlike the other operations, this one returns the flow control bits it could not set, so zero
  // means success.
  if (unsigned left = operations.serialPutFlowControl(attributes, SERIAL_FLOW_NONE)) {
    logPrintf(LOG_WARNING, "default serial flow control not supported: 0X%04X", left);
  }
  const int modemState = 0;
  if (!operations.serialPutModemState(attributes, modemState)) {
    logPrintf(LOG_WARNING, "default serial modem state not supported: %d", modemState);
  }
}

// Records the port's present attributes as both current and original, the latter for
// closeSerialDevice to restore. The pending set starts from the defaults instead, so settings left
// by an earlier user of the port don't carry over.
bool prepareSerialDevice(SerialDevice *device) {
  if (!platform().serialGetAttributes(device, &device->currentAttributes)) return false;
  device->originalAttributes = device->currentAttributes;
  initializeSerialAttributes(&device->pendingAttributes);
  device->lineState = 0;
  device->waitLines = 0;
  return true;
}

// The identifier supplies the name and optional settings; a null one is treated as empty, which
// opens COM1. Returns null on failure with everything released, otherwise a device the caller must
// pass to closeSerialDevice.
SerialDevice *openSerialDevice(const char *identifier) {
  OwnedStringArray parameters(parseIdentifierParameters(serialParameterNames, identifier ? identifier : ""));
  if (!parameters) return nullptr;
  char **values = parameters.get();

  // Freed unconnected until the platform has the port; closed after that.
  std::unique_ptr<SerialDevice> unconnected(new (std::nothrow) SerialDevice{});
  if (!unconnected) {
    logOutOfMemory();
    return nullptr;
  }

  const char *name = *values[SERIAL_PARM_NAME] ? values[SERIAL_PARM_NAME] : "COM1";
  OwnedText path(devicePathFor(name));
  if (!path) return nullptr;

  // These values mean "not open". closeSerialDevice later chooses how to close by the stream and
  // descriptor, and descriptor 0 is a valid one, so zeroed memory would not do.
  unconnected->fd = -1;
  unconnected->stream = nullptr;
  unconnected->port = -1;
  unconnected->inputMonitor = nullptr;
  if (!platform().serialConnectDevice(unconnected.get(), path.get())) return nullptr;
  path.reset();
  SerialDevice *device = unconnected.release();

  // Every parameter is tried, so that each bad one is reported.
  bool applied = true;
  for (SerialParameterIndex index :
       {SERIAL_PARM_BAUD, SERIAL_PARM_DATA_BITS, SERIAL_PARM_STOP_BITS, SERIAL_PARM_PARITY, SERIAL_PARM_FLOW_CONTROL}) {
    if (!applySerialParameter(device, values[index], index)) applied = false;
  }
  if (!applied) {
    // The port is connected by now, so deleting the device alone would leave it open.
    closeSerialDevice(device);
    return nullptr;
  }
  return device;
}

// Stops monitoring, restores the original attributes, closes the port and frees the device, in
// that order, because the first two steps need the port open. If the attributes were never
// changed, the restore writes nothing.
void closeSerialDevice(SerialDevice *device) {
  if (device->inputMonitor) platform().serialMonitorInput(device, nullptr, nullptr);
  writeSerialAttributes(device, &device->originalAttributes);

  if (device->stream) {
    // The stream was made from the descriptor and owns it, so fclose closes both. Closing the
    // descriptor as well would close it twice.
    std::fclose(device->stream);
  } else if (device->fd != -1) {
    ::close(device->fd);
  } else {
    platform().serialDisconnectDevice(device);
  }
  delete device;
}

// Creates the stream on first use and returns the same one afterwards. It belongs to the device:
// closeSerialDevice closes it, so callers must not.
FILE *getSerialStream(SerialDevice *device) {
  if (!device->stream) {
    if (!platform().serialEnsureFileDescriptor(device)) return nullptr;
    device->stream = fdopen(device->fd, "ab+");
    if (!device->stream) {
      logErrnoFailure("fdopen");
      return nullptr;
    }
  }
  return device->stream;
}

// Looks the rate up in the speed table, because the platform takes its own speed value and not the
// number. A rate that is not in the table fails before the pending attributes are touched.
bool setSerialBaud(SerialDevice *device, unsigned baud) {
  const SerialSpeed *speed = findSerialSpeed(baud);
  if (!speed) return false;

  logPrintf(serialLog, "set baud: %u", baud);
  if (!changePendingAttributes(
          device, [&](SerialAttributes *attributes) { return platform().serialPutSpeed(attributes, speed->speed); })) {
    logPrintf(LOG_WARNING, "unsupported serial baud: %u", baud);
    return false;
  }
  return true;
}

bool setSerialDataBits(SerialDevice *device, unsigned bits) {
  logPrintf(serialLog, "set data bits: %u", bits);
  if (!changePendingAttributes(
          device, [&](SerialAttributes *attributes) { return platform().serialPutDataBits(attributes, bits); })) {
    logPrintf(LOG_WARNING, "unsupported serial data bit count: %u", bits);
    return false;
  }
  return true;
}

bool setSerialStopBits(SerialDevice *device, unsigned bits) {
  logPrintf(serialLog, "set stop bits: %u", bits);
  if (!changePendingAttributes(
          device, [&](SerialAttributes *attributes) { return platform().serialPutStopBits(attributes, bits); })) {
    logPrintf(LOG_WARNING, "unsupported serial stop bit count: %u", bits);
    return false;
  }
  return true;
}

bool setSerialParity(SerialDevice *device, unsigned parity) {
  logPrintf(serialLog, "set parity: %u", parity);
  if (!changePendingAttributes(
          device, [&](SerialAttributes *attributes) { return platform().serialPutParity(attributes, parity); })) {
    logPrintf(LOG_WARNING, "unsupported serial parity: %u", parity);
    return false;
  }
  return true;
}

bool setSerialFlowControl(SerialDevice *device, unsigned flow) {
  logPrintf(serialLog, "set flow control: 0X%02X", flow);
  unsigned left = 0;
  // The return value isn't needed, as left already tells the outcome. If any bit is refused, the
  // whole change is dropped, including the bits that could be set.
  changePendingAttributes(device, [&](SerialAttributes *attributes) {
    left = platform().serialPutFlowControl(attributes, flow);
    return left == 0;
  });
  if (left) {
    logPrintf(LOG_WARNING, "unsupported serial flow control: 0X%02X", left);
    return false;
  }
  return true;
}

// Stops at the first refused value. The settings accepted before it stay pending.
bool setSerialParameters(SerialDevice *device, const SerialParameters *parameters) {
  return setSerialBaud(device, parameters->baud) && setSerialDataBits(device, parameters->dataBits) &&
         setSerialStopBits(device, parameters->stopBits) && setSerialParity(device, parameters->parity) &&
         setSerialFlowControl(device, parameters->flowControl);
}

// Checks a baud given as text against the platform's speeds and, unless allowed is null, against a
// list ended by zero. With the list 9600, 19200, 0, the text "4800" runs to the zero and is
// refused even if the platform knows that speed. The result is stored only when all checks pass;
// empty text succeeds and keeps the caller's value.
bool validateSerialBaud(unsigned *baud, const char *description, const char *text, const unsigned *allowed) {
  if (!*text) return true;

  unsigned value;
  if (!parseUnsignedInteger(&value, text)) {
    logPrintf(LOG_ERR, "invalid %s: %u", description, *baud);
    return false;
  }
  bool defined = false;
  for (const SerialSpeed *speed = platform().speeds; speed->baud; speed += 1) {
    if (speed->baud == value) defined = true;
  }
  if (!defined) {
    logPrintf(LOG_ERR, "undefined %s: %u", description, value);
    return false;
  }
  if (allowed) {
    const unsigned *entry = allowed;
    while (*entry && *entry != value) entry += 1;
    if (!*entry) {
      logPrintf(LOG_ERR, "unsupported %s: %u", description, value);
      return false;
    }
  }
  *baud = value;
  return true;
}

// Counts the bits one character takes on the line, the leading 1 being the start bit. With 8 data
// bits, 1 stop bit and no parity bit that is 1 + 8 + 1 + 0 = 10. It reads the pending attributes,
// so a change counts before it is flushed.
unsigned getSerialCharacterBits(SerialDevice *device) {
  const SerialAttributes *attributes = &device->pendingAttributes;
  return 1 + platform().serialGetDataBits(attributes) + platform().serialGetStopBits(attributes) +
         platform().serialGetParityBit(attributes);
}

bool flushSerialAttributes(SerialDevice *device) { return writeSerialAttributes(device, &device->pendingAttributes); }

bool awaitSerialInput(SerialDevice *device, int timeout) {
  if (!flushSerialAttributes(device)) return false;
  return platform().serialPollInput(device, timeout);
}

// Returns the platform's count, or -1 if the pending attributes could not be written, in which
// case nothing is read.
ssize_t readSerialData(SerialDevice *device, void *buffer, size_t size, int initialTimeout, int subsequentTimeout) {
  if (!flushSerialAttributes(device)) return -1;
  ssize_t count = platform().serialGetData(device, buffer, size, initialTimeout, subsequentTimeout);
  if (count > 0) logHexBytes(serialLog, "input", buffer, count);
  return count;
}

// Reads until offset reaches size, one byte at a time, so that offset is exact whenever it stops.
// After a failure the bytes so far remain in the buffer, and a call with the same offset carries
// on from there.
bool readSerialChunk(SerialDevice *device, void *buffer, size_t *offset, size_t size, int initialTimeout,
                     int subsequentTimeout) {
  unsigned char *bytes = static_cast<unsigned char *>(buffer);
  // A nonzero offset means the chunk has already begun, so a resumed read starts with the
  // shorter-range timeout between bytes rather than the initial one.
  int timeout = *offset ? subsequentTimeout : initialTimeout;
  if (!flushSerialAttributes(device)) return false;

  while (*offset < size) {
    ssize_t count = platform().serialGetData(device, bytes + *offset, 1, timeout, 0);
    if (count == 1) {
      *offset += 1;
      timeout = subsequentTimeout;
      continue;
    }
    // No data within the timeout is reported as EAGAIN, which lets the caller tell it from a real
    // error. Setting it here also keeps an old EINTR in errno from causing a retry below.
    if (count == 0) errno = EAGAIN;
    if (errno == EINTR) continue;
    return false;
  }

  // Logs the whole chunk, including bytes that earlier calls read.
  logHexBytes(serialLog, "input", bytes, size);
  return true;
}

ssize_t writeSerialData(SerialDevice *device, const void *data, size_t size) {
  if (!flushSerialAttributes(device)) return -1;
  if (size > 0) logHexBytes(serialLog, "output", data, size);
  return platform().serialPutData(device, data, size);
}

bool discardSerialInput(SerialDevice *device) {
  logPrintf(serialLog, "discard input");
  return platform().serialCancelInput(device);
}

bool discardSerialOutput(SerialDevice *device) {
  logPrintf(serialLog, "discard output");
  return platform().serialCancelOutput(device);
}

// Moves only what the stdio stream has buffered down to the descriptor. Without a stream there is
// nothing to do; drainSerialOutput goes on to the platform's own drain.
bool flushSerialOutput(SerialDevice *device) {
  logPrintf(serialLog, "flush output");
  if (device->stream && std::fflush(device->stream) == EOF) {
    logErrnoFailure("fflush");
    return false;
  }
  return true;
}

bool drainSerialOutput(SerialDevice *device) {
  if (!flushSerialOutput(device)) return false;
  return platform().serialDrainOutput(device);
}

// Drops DTR and RTS for half a second, puts them back as they were and then switches to the given
// baud. Any failure ends it at once, which can leave the lines down.
bool restartSerialDevice(SerialDevice *device, unsigned baud) {
  logPrintf(serialLog, "restarting");
  if (device->stream) std::clearerr(device->stream);
  platform().serialBeginRestart(device);

  // Comes before the attribute flush, which drains output if the settings differ and would
  // otherwise wait for data that is about to be thrown away.
  if (!discardSerialOutput(device)) return false;
  if (!flushSerialAttributes(device)) return false;

  const uint8_t outputs = SERIAL_LINE_DTR | SERIAL_LINE_RTS;
  uint8_t lines;
  if (!getSerialLines(device, &lines)) return false;
  // Splits the two outputs by their present state so that it can be restored. With DTR up and RTS
  // down, up is DTR and down is RTS. If both are down already, the drop below is skipped.
  uint8_t up = lines & outputs;
  uint8_t down = ~lines & outputs;
  if (up && !setSerialLines(device, 0, outputs)) return false;

  waitMilliseconds(500);
  // Done while the lines are still down, so input from before the restart is dropped but anything
  // sent once they are back is kept.
  if (!discardSerialInput(device)) return false;
  if (!setSerialLines(device, up, down)) return false;
  if (!setSerialBaud(device, baud) || !flushSerialAttributes(device)) return false;

  logPrintf(serialLog, "restarted");
  return true;
}

// The platform stores the state in the device, from which it is copied. On failure the caller's
// variable is left untouched.
bool getSerialLines(SerialDevice *device, uint8_t *lines) {
  if (!platform().serialGetLines(device)) return false;
  *lines = device->lineState;
  return true;
}

bool setSerialLines(SerialDevice *device, uint8_t high, uint8_t low) {
  return platform().serialPutLines(device, high, low);
}

bool setSerialLine(SerialDevice *device, uint8_t line, bool up) {
  return setSerialLines(device, up ? line : 0, up ? 0 : line);
}

bool setSerialRequestToSend(SerialDevice *device, bool up) { return setSerialLine(device, SERIAL_LINE_RTS, up); }

bool setSerialDataTerminalReady(SerialDevice *device, bool up) { return setSerialLine(device, SERIAL_LINE_DTR, up); }

bool testSerialLines(SerialDevice *device, uint8_t high, uint8_t low) {
  uint8_t lines;
  if (!getSerialLines(device, &lines)) return false;
  return (lines & high) == high && (~lines & low) == low;
}

bool testSerialClearToSend(SerialDevice *device) { return testSerialLines(device, SERIAL_LINE_CTS, 0); }

bool testSerialDataSetReady(SerialDevice *device) { return testSerialLines(device, SERIAL_LINE_DSR, 0); }

// With flank set, only a change into the wanted state counts; without it, a line already in that
// state returns at once.
bool waitForSerialLine(SerialDevice *device, uint8_t line, bool up, bool flank) {
  if (flank) return waitForSerialLineTransition(device, line, up);
  return waitForSerialLines(device, up ? line : 0, up ? 0 : line);
}

bool waitForSerialClearToSend(SerialDevice *device, bool up, bool flank) {
  return waitForSerialLine(device, SERIAL_LINE_CTS, up, flank);
}

bool waitForSerialDataSetReady(SerialDevice *device, bool up, bool flank) {
  return waitForSerialLine(device, SERIAL_LINE_DSR, up, flank);
}

bool monitorSerialInput(SerialDevice *device, SerialInputCallback callback, void *data) {
  return platform().serialMonitorInput(device, callback, data);
}
