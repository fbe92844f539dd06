// Device names from BlueZ: one GetManagedObjects call on the system bus,
// then the Name of the org.bluez.Device1 object whose Address matches.
#include <strings.h>
#include <systemd/sd-bus.h>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/owned.h"
#include "io/bluetooth/bluetooth.h"
#include "io/bluetooth/bluez_names.h"

namespace {

constexpr int bluetoothLog = LOG_CATEGORY(BLUETOOTH_IO);

// Sends what is still queued and closes the connection before dropping the reference.
inline void releaseBus(sd_bus *bus) { sd_bus_flush_close_unref(bus); }
using OwnedBus = Owned<sd_bus, releaseBus>;

inline void releaseMessage(sd_bus_message *message) { sd_bus_message_unref(message); }
using OwnedMessage = Owned<sd_bus_message, releaseMessage>;

// Owns the error record that sd_bus_call may fill with allocated strings. It is not copyable,
// because two copies would free the same strings.
class BusError {
 public:
  BusError() = default;
  ~BusError() { sd_bus_error_free(&error_); }
  BusError(const BusError &) = delete;
  BusError &operator=(const BusError &) = delete;
  sd_bus_error *get() { return &error_; }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

void logUnknownName(const char *cause, const char *detail) {
  logPrintf(LOG_WARNING, "Bluetooth device name unknown: %s: %s", cause, detail);
}

// A string held in a variant; a variant of another type is skipped.
int readVariantString(sd_bus_message *reply, const char **text) {
  // Peeking leaves the read position alone, so the variant can still be entered or skipped whole.
  char type = 0;
  const char *contents = nullptr;
  int result = sd_bus_message_peek_type(reply, &type, &contents);
  if (result < 0) return result;
  // For a variant, contents is the signature of the value inside; "s" is a single string.
  if (type != SD_BUS_TYPE_VARIANT || !contents || std::strcmp(contents, "s") != 0) {
    // Success with the text left null: the caller ignores the property and reads on after it.
    return sd_bus_message_skip(reply, "v");
  }
  if ((result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, "s")) < 0) return result;
  // The text points into the message and lives only as long as the message does.
  if ((result = sd_bus_message_read(reply, "s", text)) < 0) return result;
  return sd_bus_message_exit_container(reply);
}

struct DeviceProperties {
  std::string address;
  std::string name;
  // Tells a device without a Name property from one whose name is empty.
  bool hasName = false;
};

// The a{sv} of one org.bluez.Device1 interface.
int readDeviceProperties(sd_bus_message *reply, DeviceProperties *device) {
  int result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "{sv}");
  if (result < 0) return result;
  // Entering gives 1 for an entry, 0 at the end of the array and a negative errno on failure, so
  // the loop's last result must still be checked.
  while ((result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
    const char *property;
    if ((result = sd_bus_message_read(reply, "s", &property)) < 0) return result;
    bool isAddress = std::strcmp(property, "Address") == 0;
    bool isName = std::strcmp(property, "Name") == 0;
    if (isAddress || isName) {
      const char *text = nullptr;
      if ((result = readVariantString(reply, &text)) < 0) return result;
      // Copied into strings, because the pointer belongs to the reply.
      if (text && isAddress) device->address = text;
      if (text && isName) {
        device->name = text;
        device->hasName = true;
      }
    } else if ((result = sd_bus_message_skip(reply, "v")) < 0) {
      return result;
    }
    // sd-bus refuses to leave a container that has not been read to its end, which is why unwanted
    // values are skipped and not just ignored.
    if ((result = sd_bus_message_exit_container(reply)) < 0) return result;
  }
  if (result < 0) return result;
  return sd_bus_message_exit_container(reply);
}

// Walks a{oa{sa{sv}}}; 1 with the name of the device, 0 when BlueZ has none.
int findDeviceName(sd_bus_message *reply, const char *wanted, std::string *name) {
  int result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}");
  if (result < 0) return result;
  while ((result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}")) > 0) {
    const char *path;
    if ((result = sd_bus_message_read(reply, "o", &path)) < 0) return result;
    if ((result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "{sa{sv}}")) < 0) return result;

    // Fresh for each object, so an address or name never carries over from the one before.
    DeviceProperties device;
    bool isDevice = false;
    while ((result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}")) > 0) {
      const char *interface;
      if ((result = sd_bus_message_read(reply, "s", &interface)) < 0) return result;
      if (std::strcmp(interface, "org.bluez.Device1") == 0) {
        isDevice = true;
        if ((result = readDeviceProperties(reply, &device)) < 0) return result;
      } else if ((result = sd_bus_message_skip(reply, "a{sv}")) < 0) {
        return result;
      }
      if ((result = sd_bus_message_exit_container(reply)) < 0) return result;
    }
    if (result < 0) return result;
    // Two levels are left here: first the array of interfaces, then the object's entry in the
    // outer array.
    if ((result = sd_bus_message_exit_container(reply)) < 0) return result;
    if ((result = sd_bus_message_exit_container(reply)) < 0) return result;

    // Compared only after the whole object is read, since Address and Name may come in either
    // order. Case is ignored because the hexadecimal digits may be written either way.
    if (isDevice && strcasecmp(device.address.c_str(), wanted) == 0) {
      if (!device.hasName) return 0;
      *name = device.name;
      return 1;
    }
  }
  // 0 when the array ended without a match, negative when entering an entry failed.
  return result;
}

}  // namespace

char *obtainBluezDeviceName(uint64_t address, int timeout) {
  // Six pairs of digits, five colons and the end: 12 + 5 + 1 = 18.
  char written[18];
  formatBluetoothAddress(written, sizeof(written), address);

  sd_bus *opened = nullptr;
  int result = sd_bus_open_system(&opened);
  // Declared before the messages, so it is destroyed after them.
  OwnedBus bus(opened);
  if (result < 0) {
    logUnknownName("no system bus", strerror(-result));
    errno = -result;
    return nullptr;
  }

  BusError error;
  sd_bus_message *received = nullptr;
  OwnedMessage request;
  {
    sd_bus_message *made = nullptr;
    result = sd_bus_message_new_method_call(bus.get(), &made, "org.bluez", "/", "org.freedesktop.DBus.ObjectManager",
                                            "GetManagedObjects");
    // Handed over before the result is checked, so every return below releases the request.
    request.reset(made);
  }
  if (result >= 0) {
    // sd-bus counts in microseconds: 5000 ms becomes 5000000. A time-out of 0 or less becomes 0,
    // for which sd-bus uses its default time-out, so it does not mean "do not wait".
    uint64_t microseconds = timeout > 0 ? uint64_t(timeout) * 1000 : 0;
    result = sd_bus_call(bus.get(), request.get(), microseconds, error.get(), &received);
  }
  OwnedMessage reply(received);
  if (result < 0) {
    // The daemon's own message is preferred; without one, the text of the negative errno result is
    // used.
    const char *detail =
        sd_bus_error_is_set(error.get()) && error.get()->message ? error.get()->message : strerror(-result);
    logUnknownName("BlueZ", detail);
    errno = -result;
    return nullptr;
  }

  std::string name;
  result = findDeviceName(reply.get(), written, &name);
  if (result < 0) {
    logUnknownName("BlueZ answer", strerror(-result));
    errno = -result;
    return nullptr;
  }
  // Both an unknown device and a known one without a name end here.
  if (result == 0) {
    logUnknownName("no name from BlueZ", written);
    errno = ENOENT;
    return nullptr;
  }

  // The caller gets its own copy, to be released with free, since the string ends with this
  // function. It is null when memory ran out.
  char *copy = strdup(name.c_str());
  if (!copy) logOutOfMemory();
  logPrintf(bluetoothLog, "BlueZ name of %s: %s", written, name.c_str());
  return copy;
}
