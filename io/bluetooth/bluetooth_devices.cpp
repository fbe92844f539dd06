// The device cache and the names displays announce over Bluetooth.
#include "io/bluetooth/bluetooth_devices.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/log.h"
#include "core/owned.h"
#include "core/parameters.h"
#include "core/queue.h"
#include "io/bluetooth/bluetooth.h"
#include "io/generic/bluetooth_platform.h"

namespace {

// Keeps one cache entry per device address, holding its name and last connection error, and
// chooses drivers by the announced name. bthGetDriverCodes parses the identifier, gets the name
// through bthGetDeviceName, which asks the platform only if the cache has none, and matches it
// against a table of prefixes. The connect code records its errors in the same entries through
// findBluetoothDevice, so bthForgetDevices drops names and errors together.
constexpr int bluetoothLog = LOG_CATEGORY(BLUETOOTH_IO);

Queue *deviceQueue = nullptr;

// The name is released with free and the entry with delete, so a name stored in an entry must come
// from malloc or its like.
void releaseDeviceEntry(void *item, void *queueData) {
  BluetoothDeviceEntry *entry = static_cast<BluetoothDeviceEntry *>(item);
  std::free(entry->name);
  delete entry;
}

Queue *makeDeviceQueue(void *data) { return createQueue(releaseDeviceEntry, nullptr); }

Queue *getDeviceQueue(bool create) {
  return obtainProgramQueue(&deviceQueue, "bluetooth-device-queue", create, makeDeviceQueue, nullptr);
}

int hasAddress(const void *item, void *data) {
  return static_cast<const BluetoothDeviceEntry *>(item)->address == *static_cast<const uint64_t *>(data);
}

// The code lists end with null and have static storage, so callers receive them without a copy and
// must not free them.
struct DeviceNameRow {
  const char *prefix;
  const char *const *driverCodes;
};

constexpr const char *codesAl[] = {"al", nullptr};
constexpr const char *codesAlVo[] = {"al", "vo", nullptr};
constexpr const char *codesBm[] = {"bm", nullptr};
constexpr const char *codesFs[] = {"fs", nullptr};
constexpr const char *codesHm[] = {"hm", nullptr};
constexpr const char *codesHt[] = {"ht", nullptr};
constexpr const char *codesHw[] = {"hw", nullptr};
constexpr const char *codesMd[] = {"md", nullptr};
constexpr const char *codesMm[] = {"mm", nullptr};
constexpr const char *codesPm[] = {"pm", nullptr};
constexpr const char *codesSk[] = {"sk", nullptr};

// The first row whose prefix begins the name wins, so a longer prefix
// stands before a shorter one that it extends.
constexpr DeviceNameRow deviceNameTable[] = {
    {"Active Braille", codesHt},   {"ALVA BC", codesAl},
    {"Basic Braille", codesHt},    {"BAUM Conny", codesBm},
    {"Baum PocketVario", codesBm}, {"Baum SuperVario", codesBm},
    {"Baum SVario", codesBm},      {"BrailleConnect", codesBm},
    {"BrailleEDGE", codesHm},      {"BMpk", codesMm},
    {"BMsmart", codesMm},          {"BM32", codesMm},
    {"BrailleSense", codesHm},     {"Braille Star", codesHt},
    {"Braillex", codesPm},         {"Brailliant BI", codesHw},
    {"Brailliant", codesBm},       {"Conny", codesBm},
    {"EL12-", codesAlVo},          {"Focus", codesFs},
    {"HWG Brailliant", codesBm},   {"MB248", codesMd},
    {"Pronto!", codesBm},          {"Refreshabraille", codesBm},
    {"SuperVario", codesBm},       {"TSM", codesSk},
    {"VarioConnect", codesBm},     {"VarioUltra", codesBm},
};

}  // namespace

// Without create, null means that the device is not known; with it, null means that an entry could
// not be made. The entry belongs to the queue, so the pointer must not be kept across
// bthForgetDevices.
BluetoothDeviceEntry *findBluetoothDevice(uint64_t address, bool create) {
  Queue *queue = getDeviceQueue(create);
  if (!queue) return nullptr;
  // Searching before adding is what keeps a single entry per address.
  if (void *item = findQueueItem(queue, hasAddress, &address)) return static_cast<BluetoothDeviceEntry *>(item);
  if (!create) return nullptr;

  BluetoothDeviceEntry *entry = new (std::nothrow) BluetoothDeviceEntry{address, 0, nullptr};
  if (!entry) {
    logOutOfMemory();
    return nullptr;
  }
  // The queue did not take the entry, so it is deleted here; it has no name to free yet.
  if (!addQueueItem(queue, entry)) {
    delete entry;
    return nullptr;
  }
  return entry;
}

// Asks for the queue without creating it, since with no queue there is nothing to forget. Names
// handed out by bthGetDeviceName become invalid here.
void bthForgetDevices() {
  if (Queue *queue = getDeviceQueue(false)) clearQueue(queue);
}

const char *bthGetDeviceName(uint64_t address, int timeout) {
  BluetoothDeviceEntry *entry = findBluetoothDevice(address, true);
  if (!entry) return nullptr;
  if (entry->name) return entry->name;

  logPrintf(bluetoothLog, "obtaining device name");
  // The entry takes over the name and frees it later. A failure leaves null, so the next call asks
  // the platform again.
  entry->name = getBluetoothPlatform().bthObtainDeviceName(address, timeout);
  if (entry->name) {
    logPrintf(bluetoothLog, "device name: %s", entry->name);
  } else {
    logPrintf(bluetoothLog, "device name not obtained");
  }
  return entry->name;
}

char *bthGetConnectionName(BluetoothConnection *connection, int timeout) {
  const char *name = bthGetDeviceName(connection->address, timeout);
  if (!name) return nullptr;
  // The cached name goes away when the cache is cleared, so the caller gets a copy of its own, to
  // be released with free.
  char *copy = strdup(name);
  if (!copy) logOutOfMemory();
  return copy;
}

// Null covers several cases alike: an identifier or address that does not parse, a name that
// cannot be had, and a name that no row matches.
const char *const *bthGetDriverCodes(const char *identifier, int timeout) {
  // Taken with or without its qualifier.
  if (identifier) isBluetoothDeviceIdentifier(&identifier);
  OwnedStringArray parameters(parseIdentifierParameters(bluetoothIdentifierParameters, identifier));
  if (!parameters) return nullptr;

  uint64_t address;
  if (!bthParseAddress(&address, parameters.get()[BLUETOOTH_PARAMETER_ADDRESS])) return nullptr;
  const char *name = bthGetDeviceName(address, timeout);
  if (!name) return nullptr;

  for (const DeviceNameRow &row : deviceNameTable) {
    // Only the prefix's length is compared, and case counts. "Brailliant BI 40" stops at
    // "Brailliant BI" and gives "hw"; were the shorter "Brailliant" placed first, it would give
    // "bm".
    if (std::strncmp(name, row.prefix, std::strlen(row.prefix)) == 0) return row.driverCodes;
  }
  return nullptr;
}
