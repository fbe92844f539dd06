// Bluetooth connections: identifiers, addresses, the connect with its busy
// retry, and the bytes that pass, all through the installed platform.
#include "io/bluetooth/bluetooth.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/device.h"
#include "core/log.h"
#include "core/loop/wait.h"
#include "core/owned.h"
#include "core/parameters.h"
#include "core/parse.h"
#include "core/timing.h"
#include "io/bluetooth/bluetooth_devices.h"
#include "io/generic/bluetooth_platform.h"

namespace {

// Opens, uses and closes RFCOMM connections, leaving the radio work to the installed platform.
// bthOpenConnectionFromRequest lays the identifier's parameters over the request's values and
// calls bthOpenConnection, which parses the address, obtains a platform extension, discovers the
// channel if asked, checks the device cache for an earlier error and then opens the channel. An
// open that fails leaves its error in that cache, so later attempts on the device fail without
// trying. An open connection owns its extension, through which data passes until
// bthCloseConnection releases both.
constexpr int bluetoothLog = LOG_CATEGORY(BLUETOOTH_IO);

// How long a busy device is retried, and how often.
constexpr int busyPeriod = 2000;
constexpr int busyInterval = 100;

const BluetoothPlatformOperations &platform() { return getBluetoothPlatform(); }

// Used on failure paths: the release may change errno, and the caller must still see the error
// that led here.
void releaseExtension(BluetoothConnectionExtension *extension) {
  int error = errno;
  platform().bthReleaseConnectionExtension(extension);
  errno = error;
}

// Gives -1 for anything but a hexadecimal digit, the terminating zero included, which is how the
// address parser notices text that ends early.
int hexDigit(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  return -1;
}

// Each round shifts the value up by 8 bits, so the first byte written ends up on top:
// "00:11:22:33:44:55" gives 0x001122334455. The result is stored only when the whole text is
// valid.
bool parseAddressText(uint64_t *address, const char *text) {
  uint64_t value = 0;
  char separator = 0;
  const char *next = text;

  for (int index = 0; index < 6; index += 1) {
    if (index) {
      if (*next != ':' && *next != '-') return false;
      // The first separator binds the rest: "00:11-22" is refused at the '-'.
      if (!separator) separator = *next;
      if (*next != separator) return false;
      next += 1;
    }

    // The first digit is checked before the second is read, so a text that ends here is not read
    // past its terminating zero.
    int high = hexDigit(next[0]);
    if (high < 0) return false;
    int low = hexDigit(next[1]);
    if (low < 0) return false;
    next += 2;
    value = value << 8 | unsigned(high << 4 | low);
  }

  if (*next) return false;
  *address = value;
  return true;
}

}  // namespace

// The order has to agree with the BLUETOOTH_PARAMETER_ indexes, which pick values out of the
// parsed array.
const char *const bluetoothIdentifierParameters[] = {"address", "timeout", "channel", "discover", nullptr};

// Channel 0 stands for no channel given; opening from the request then turns discovery on, even
// though the flag is 0 here.
void bthInitializeConnectionRequest(BluetoothConnectionRequest *request) {
  request->identifier = nullptr;
  request->timeout = 15000;
  request->channel = 0;
  request->discoverChannel = 0;
}

bool isBluetoothDeviceIdentifier(const char **identifier) { return stripQualifier(identifier, "bluetooth"); }

void formatBluetoothAddress(char *buffer, size_t size, uint64_t address) {
  std::snprintf(buffer, size, "%02X:%02X:%02X:%02X:%02X:%02X", unsigned(address >> 40 & 0xFF),
                unsigned(address >> 32 & 0xFF), unsigned(address >> 24 & 0xFF), unsigned(address >> 16 & 0xFF),
                unsigned(address >> 8 & 0xFF), unsigned(address & 0xFF));
}

bool bthParseAddress(uint64_t *address, const char *text) {
  if (parseAddressText(address, text)) return true;
  logPrintf(LOG_ERR, "invalid Bluetooth device address: %s", text);
  errno = EINVAL;
  return false;
}

BluetoothConnection *bthOpenConnectionFromRequest(const BluetoothConnectionRequest *request) {
  OwnedStringArray parameters(parseIdentifierParameters(bluetoothIdentifierParameters, request->identifier));
  if (!parameters) {
    errno = EINVAL;
    return nullptr;
  }

  int timeout = request->timeout;
  uint8_t channel = request->channel;
  bool discover = request->discoverChannel;
  if (!channel) discover = true;
  // A bad parameter is logged and checking goes on, so one attempt reports every bad value before
  // it fails.
  bool valid = true;

  // A parameter that was not given is expected as an empty string, not as null.
  if (const char *text = parameters.get()[BLUETOOTH_PARAMETER_TIMEOUT]; *text) {
    const int minimum = 1;
    const int maximum = 59;
    int seconds = 0;
    if (parseBoundedInteger(&seconds, text, &minimum, &maximum)) {
      // The identifier gives seconds, the connection takes milliseconds: 20 becomes 20000.
      timeout = seconds * 1000;
    } else {
      logPrintf(LOG_ERR, "invalid Bluetooth connection timeout: %s", text);
      valid = false;
    }
  }

  if (const char *text = parameters.get()[BLUETOOTH_PARAMETER_CHANNEL]; *text) {
    const int minimum = 1;
    const int maximum = 30;
    int number = 0;
    if (parseBoundedInteger(&number, text, &minimum, &maximum)) {
      channel = uint8_t(number);
      discover = false;
    } else {
      logPrintf(LOG_WARNING, "invalid RFCOMM channel number: %s", text);
      valid = false;
    }
  }

  // Read after the channel, so it has the last word: channel 5 turns discovery off, but an
  // explicit yes turns it on again, with 5 as the starting value.
  if (const char *text = parameters.get()[BLUETOOTH_PARAMETER_DISCOVER]; *text) {
    unsigned yes = 0;
    if (parseYesNo(&yes, text)) {
      discover = yes;
    } else {
      logPrintf(LOG_ERR, "invalid discover option: %s", text);
      valid = false;
    }
  }

  if (!valid) {
    errno = EINVAL;
    return nullptr;
  }
  return bthOpenConnection(parameters.get()[BLUETOOTH_PARAMETER_ADDRESS], channel, discover, timeout);
}

BluetoothConnection *bthOpenConnection(const char *address, uint8_t channel, bool discover, int timeout) {
  BluetoothConnection *connection = new (std::nothrow) BluetoothConnection{};
  if (!connection) {
    logOutOfMemory();
    return nullptr;
  }
  connection->channel = channel;

  // A null address is parsed as empty text, and so fails with EINVAL like any malformed one.
  if (!bthParseAddress(&connection->address, address ? address : "")) {
    delete connection;
    return nullptr;
  }

  BluetoothConnectionExtension *extension = platform().bthNewConnectionExtension(connection->address);
  if (!extension) {
    int error = errno;
    delete connection;
    errno = error;
    return nullptr;
  }

  if (discover) {
    logPrintf(bluetoothLog, "discovering serial port channel");
    // Failed discovery does not end the attempt; the open goes ahead with the channel the
    // connection holds.
    if (platform().bthDiscoverChannel(&connection->channel, extension, timeout)) {
      logPrintf(bluetoothLog, "serial port channel discovered: %u", connection->channel);
    } else {
      logPrintf(bluetoothLog, "serial port channel not discovered");
    }
  }
  logPrintf(bluetoothLog, "RFCOMM channel: %u", connection->channel);

  // Looking up without creating keeps a mere check from adding an entry to the cache.
  if (const BluetoothDeviceEntry *entry = findBluetoothDevice(connection->address, false);
      entry && entry->connectError) {
    // One failed connection stands for the device until the cache is emptied.
    logPrintf(bluetoothLog, "earlier connection error: %s", strerror(entry->connectError));
    // Can be set before the cleanup because releaseExtension preserves errno.
    errno = entry->connectError;
    releaseExtension(extension);
    delete connection;
    return nullptr;
  }

  TimeSpan period;
  beginPeriod(&period, busyPeriod);
  // Only EBUSY is retried, after a 100 ms pause, until 2000 ms have passed. The period is checked
  // between attempts, so an open under way is not cut short by it.
  while (!platform().bthOpenChannel(extension, connection->channel, timeout)) {
    if (errno == EBUSY && !periodElapsed(&period, nullptr)) {
      waitMilliseconds(busyInterval);
      continue;
    }

    int error = errno;
    // A device still busy when the period ends is remembered too. If no entry can be made, the
    // error is still returned but the next attempt tries the device again.
    if (BluetoothDeviceEntry *entry = findBluetoothDevice(connection->address, true)) entry->connectError = error;
    releaseExtension(extension);
    delete connection;
    errno = error;
    return nullptr;
  }

  // Until this point the extension is not the connection's, which is why the failure paths release
  // the two separately.
  connection->extension = extension;
  return connection;
}

void bthCloseConnection(BluetoothConnection *connection) {
  platform().bthReleaseConnectionExtension(connection->extension);
  delete connection;
}

bool bthAwaitInput(BluetoothConnection *connection, int timeout) {
  return platform().bthPollInput(connection->extension, timeout);
}

ssize_t bthReadData(BluetoothConnection *connection, void *buffer, size_t size, int initialTimeout,
                    int subsequentTimeout) {
  ssize_t count = platform().bthGetData(connection->extension, buffer, size, initialTimeout, subsequentTimeout);
  if (count > 0) logHexBytes(bluetoothLog, "input", buffer, count);
  return count;
}

ssize_t bthWriteData(BluetoothConnection *connection, const void *data, size_t size) {
  // Logged before the write, so the log shows the bytes offered, even if the platform takes fewer
  // or fails.
  if (size) logHexBytes(bluetoothLog, "output", data, size);
  return platform().bthPutData(connection->extension, data, size);
}

// Passes the connection itself, where the other data calls pass its extension.
bool bthMonitorInput(BluetoothConnection *connection, MonitorCallback callback, void *data) {
  return platform().bthMonitorInput(connection, callback, data);
}
