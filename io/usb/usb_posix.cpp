// USB on Linux: devices are enumerated from sysfs, whose descriptor files
// need no access to the device itself, and driven through the usbfs device
// file's ioctls (control and bulk transfers, URBs that are submitted, reaped
// without waiting and discarded, interface claims). No library is needed.
#include "io/usb/usb_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/log.h"
#include "io/usb/usb.h"

namespace {

// Turns each sysfs device directory into a LinuxDevice, which the core carries as its opaque
// extension, and serves the core's calls through the function table at the end. The usbfs file is
// opened by the first operation that needs it and stays open until the extension is deleted.
// Asynchronous transfers are single heap blocks tracked in two lists of their device: submitting
// adds to outstanding, reaping either delivers a block or parks it in completed, and cancelling
// marks it or frees it. A block stays in outstanding until it is delivered or freed, so that list
// alone decides what the destructor releases.
std::string sysfsRoot = "/sys/bus/usb/devices";
std::string usbfsRoot = "/dev/bus/usb";

// One asynchronous transfer, allocated with calloc and released with free. The kernel knows the
// transfer by the address of urb, so the block must not move or go away between submission and
// reaping.
struct LinuxRequest {
  UsbEndpoint *endpoint;
  // Set when the core gives up the request while the kernel may still hold it; the reaping loop
  // then frees the block instead of delivering it.
  bool cancelled;
  // Last: the kernel's record ends in an (unused) array of frames.
  usbdevfs_urb urb;

  // The transfer's bytes follow the record in the same block.
  unsigned char *data() { return reinterpret_cast<unsigned char *>(this + 1); }
};

// The back end's state for one device. Every entry of completed is also in outstanding, so the
// destructor frees the blocks of outstanding alone; freeing both lists would release parked blocks
// twice.
struct LinuxDevice {
  std::string sysfsPath;
  std::string devicePath;
  int fd = -1;
  // Submitted and not yet handed to the core.
  std::vector<LinuxRequest *> outstanding;
  // Reaped while another endpoint was asked for.
  std::vector<LinuxRequest *> completed;

  ~LinuxDevice() {
    // Closing the file kills the URBs still in flight before their blocks go.
    if (fd != -1) close(fd);
    for (LinuxRequest *request : outstanding) std::free(request);
  }
};

// The core sees the extension as an opaque type, so this cast and the one in the search must agree
// on LinuxDevice.
LinuxDevice *linuxDevice(UsbDevice *device) { return reinterpret_cast<LinuxDevice *>(device->extension); }

// Reads at most 63 bytes, enough for the short attributes used here, and strips the trailing
// newline so that the number parser can insist on reaching the end of the text.
bool readSysfsText(const std::string &path, std::string &text) {
  FILE *stream = std::fopen(path.c_str(), "r");
  if (!stream) return false;
  char buffer[64];
  size_t count = std::fread(buffer, 1, sizeof(buffer) - 1, stream);
  std::fclose(stream);
  text.assign(buffer, count);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return true;
}

// Accepts decimal text with nothing after it: "12\n" gives 12, while an empty attribute or "12x"
// gives false and leaves *number untouched.
bool readSysfsNumber(const std::string &path, unsigned *number) {
  std::string text;
  if (!readSysfsText(path, text) || text.empty()) return false;
  char *end;
  unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (*end) return false;
  *number = unsigned(value);
  return true;
}

// Opens the usbfs file on first use and does nothing later. Deferring it lets a search read
// descriptors of devices the user may not open.
bool openDeviceFile(LinuxDevice *device) {
  if (device->fd != -1) return true;
  int fd = open(device->devicePath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd == -1) {
    // Logging may change errno, so the open's own error is kept and put back for the caller.
    int error = errno;
    logPrintf(LOG_ERR, "cannot open USB device: %s: %s", device->devicePath.c_str(), strerror(error));
    errno = error;
    return false;
  }
  device->fd = fd;
  return true;
}

// Gives the open descriptor, opening it if necessary, or -1 when there is no extension or the open
// fails.
int deviceFile(UsbDevice *device) {
  LinuxDevice *host = linuxDevice(device);
  return host && openDeviceFile(host) ? host->fd : -1;
}

bool linuxIoctl(UsbDevice *device, unsigned long request, void *argument) {
  int fd = deviceFile(device);
  if (fd == -1) return false;
  return ioctl(fd, request, argument) != -1;
}

// Offers each device to the core's chooser and returns the first one accepted, or null when none
// is. The extension passes to the device on success and is deleted here otherwise.
UsbDevice *linuxSearchDevices(UsbDeviceChooser chooser, void *data) {
  DIR *directory = opendir(sysfsRoot.c_str());
  if (!directory) {
    logPrintf(LOG_CATEGORY(USB_IO), "device tree not readable: %s: %s", sysfsRoot.c_str(), strerror(errno));
    return nullptr;
  }
  std::vector<std::string> names;
  while (dirent *entry = readdir(directory)) {
    // Interfaces are named bus-port:configuration.interface.
    if (entry->d_name[0] == '.' || std::strchr(entry->d_name, ':')) continue;
    names.emplace_back(entry->d_name);
  }
  closedir(directory);
  // readdir gives no particular order; sorting makes repeated searches try the devices in the same
  // order. It is a text order, so "1-10" comes before "1-2".
  std::sort(names.begin(), names.end());
  if (names.empty()) logPrintf(LOG_CATEGORY(USB_IO), "no devices in %s", sysfsRoot.c_str());

  for (const std::string &name : names) {
    std::string path = sysfsRoot + "/" + name;
    unsigned bus, number;
    // A directory without both numbers cannot be mapped to a usbfs file and is passed over.
    if (!readSysfsNumber(path + "/busnum", &bus) || !readSysfsNumber(path + "/devnum", &number)) continue;

    char devicePath[32];
    // usbfs pads both numbers to three digits: bus 1, device 4 becomes "/001/004".
    std::snprintf(devicePath, sizeof(devicePath), "/%03u/%03u", bus, number);
    LinuxDevice *extension = new (std::nothrow) LinuxDevice;
    if (!extension) {
      logOutOfMemory();
      break;
    }
    extension->sysfsPath = path;
    extension->devicePath = usbfsRoot + devicePath;

    UsbDevice *device = usbTestDevice(reinterpret_cast<UsbDeviceExtension *>(extension), chooser, data);
    if (device) return device;
    delete extension;
  }
  return nullptr;
}

// The sysfs descriptors file begins with the device descriptor, so reading its fixed size is
// enough and usbfs stays closed. A short read is reported as EIO.
bool linuxReadDeviceDescriptor(UsbDevice *device) {
  LinuxDevice *host = linuxDevice(device);
  std::string path = host->sysfsPath + "/descriptors";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return false;
  unsigned char bytes[USB_DEVICE_DESCRIPTOR_SIZE];
  ssize_t count = read(fd, bytes, sizeof(bytes));
  close(fd);
  if (count != ssize_t(sizeof(bytes))) {
    errno = EIO;
    return false;
  }
  usbParseDeviceDescriptor(&device->deviceDescriptor, bytes);
  return true;
}

void linuxDeallocateDeviceExtension(UsbDeviceExtension *extension) {
  delete reinterpret_cast<LinuxDevice *>(extension);
}

// Writing "on" to power/control keeps the kernel from suspending the idle device.
bool linuxDisableAutosuspend(UsbDevice *device) {
  std::string path = linuxDevice(device)->sysfsPath + "/power/control";
  FILE *stream = std::fopen(path.c_str(), "w");
  if (!stream) {
    logSystemError(errno, "USB autosuspend disable");
    return false;
  }
  bool ok = std::fputs("on", stream) >= 0;
  // The text may sit in the stream's buffer until the close, so a refusal by the kernel can first
  // show up here.
  if (std::fclose(stream) != 0) ok = false;
  return ok;
}

bool linuxSetConfiguration(UsbDevice *device, uint8_t configuration) {
  // Setting the current configuration again would reset the device.
  unsigned current;
  // If the attribute cannot be read as a number, the current configuration is unknown and the
  // request goes to the kernel.
  if (readSysfsNumber(linuxDevice(device)->sysfsPath + "/bConfigurationValue", &current) && current == configuration) {
    return true;
  }
  unsigned int value = configuration;
  if (linuxIoctl(device, USBDEVFS_SETCONFIGURATION, &value)) return true;
  logSystemError(errno, "USB configuration set");
  return false;
}

// Takes the interface from whatever kernel driver holds it. The combined request does both steps
// at once, leaving no gap in which a driver could bind again.
bool linuxClaimInterface(UsbDevice *device, uint8_t interface) {
  usbdevfs_disconnect_claim claim{};
  claim.interface = interface;
  if (linuxIoctl(device, USBDEVFS_DISCONNECT_CLAIM, &claim)) return true;
  // These two errors lead to the two-step way below; any other is a real refusal, such as an
  // interface held by another process.
  if (errno != ENOTTY && errno != EINVAL) {
    logSystemError(errno, "USB interface claim");
    return false;
  }

  // Older kernels: disconnect the kernel's driver, then claim.
  usbdevfs_ioctl command{};
  command.ifno = interface;
  command.ioctl_code = USBDEVFS_DISCONNECT;
  // The result is ignored because this also fails when no driver is bound; the claim that follows
  // decides the outcome.
  linuxIoctl(device, USBDEVFS_IOCTL, &command);
  unsigned int number = interface;
  if (linuxIoctl(device, USBDEVFS_CLAIMINTERFACE, &number)) return true;
  logSystemError(errno, "USB interface claim");
  return false;
}

bool linuxReleaseInterface(UsbDevice *device, uint8_t interface) {
  unsigned int number = interface;
  return linuxIoctl(device, USBDEVFS_RELEASEINTERFACE, &number);
}

bool linuxSetAlternative(UsbDevice *device, uint8_t interface, uint8_t alternative) {
  usbdevfs_setinterface setting{interface, alternative};
  if (linuxIoctl(device, USBDEVFS_SETINTERFACE, &setting)) return true;
  logSystemError(errno, "USB alternative set");
  return false;
}

// The address includes the direction bit, since the two directions of one endpoint number halt
// separately.
bool linuxClearHalt(UsbDevice *device, uint8_t address) {
  unsigned int endpoint = address;
  return linuxIoctl(device, USBDEVFS_CLEAR_HALT, &endpoint);
}

// Returns the number of bytes moved in the data stage, or -1 with errno set. It blocks until the
// transfer ends or times out.
ssize_t linuxControlTransfer(UsbDevice *device, uint8_t direction, uint8_t recipient, uint8_t type, uint8_t request,
                             uint16_t value, uint16_t index, void *buffer, uint16_t length, int timeout) {
  unsigned char packet[8];
  // The packet is built for the log and for its first byte, which combines direction, type and
  // recipient. The remaining fields go to the kernel as plain numbers.
  usbMakeSetupPacket(packet, direction, recipient, type, request, value, index, length);
  usbLogSetupPacket(packet);

  int fd = deviceFile(device);
  if (fd == -1) return -1;
  usbdevfs_ctrltransfer transfer{};
  transfer.bRequestType = packet[0];
  transfer.bRequest = request;
  transfer.wValue = value;
  transfer.wIndex = index;
  transfer.wLength = length;
  // A negative timeout becomes 0, which usbfs takes as no time limit.
  transfer.timeout = unsigned(std::max(timeout, 0));
  transfer.data = buffer;
  int count = ioctl(fd, USBDEVFS_CONTROL, &transfer);
  // A timeout is reported as EAGAIN, so callers see it as no data yet. The bulk path does the
  // same.
  if (count == -1 && errno == ETIMEDOUT) errno = EAGAIN;
  return count;
}

// Synchronous transfer for both directions: bit 7 of the address tells the kernel whether to fill
// or send the buffer.
ssize_t linuxBulk(UsbDevice *device, uint8_t address, void *buffer, size_t length, int timeout) {
  int fd = deviceFile(device);
  if (fd == -1) return -1;
  usbdevfs_bulktransfer transfer{};
  transfer.ep = address;
  transfer.len = unsigned(length);
  transfer.timeout = unsigned(std::max(timeout, 0));
  transfer.data = buffer;
  int count = ioctl(fd, USBDEVFS_BULK, &transfer);
  if (count == -1 && errno == ETIMEDOUT) errno = EAGAIN;
  return count;
}

bool linuxAllocateEndpointExtension(UsbEndpoint *) { return true; }

void linuxDeallocateEndpointExtension(UsbEndpointExtension *) {}

// Adds the direction bit to the endpoint number, reads, then lets the input filters edit the bytes
// in place. The result is the filtered length, which can be 0 even though bytes arrived; timeouts
// and empty reads skip the filters.
ssize_t linuxReadEndpoint(UsbDevice *device, uint8_t number, void *buffer, size_t length, int timeout) {
  uint8_t address = number | USB_ENDPOINT_DIRECTION_IN;
  ssize_t count = linuxBulk(device, address, buffer, length, timeout);
  if (count <= 0) return count;
  UsbEndpoint *endpoint = usbGetInputEndpoint(device, number);
  if (!endpoint) return -1;
  size_t filtered = size_t(count);
  if (!usbApplyInputFilters(endpoint, buffer, length, &filtered)) return -1;
  return ssize_t(filtered);
}

ssize_t linuxWriteEndpoint(UsbDevice *device, uint8_t number, const void *data, size_t length, int timeout) {
  // Masking clears the direction bit, making this an output. The const_cast is needed because
  // usbfs has one buffer field for both directions, and an output only reads it.
  return linuxBulk(device, number & 0x7F, const_cast<void *>(data), length, timeout);
}

// Starts a transfer without waiting and returns its block as the handle for cancelling. The
// context must be the UsbEndpoint or null, and a null buffer leaves the data zeroed, as suits an
// input request.
void *linuxSubmitRequest(UsbDevice *device, uint8_t address, void *buffer, size_t length, void *context) {
  LinuxDevice *host = linuxDevice(device);
  if (!openDeviceFile(host)) return nullptr;
  LinuxRequest *request = static_cast<LinuxRequest *>(std::calloc(1, sizeof(LinuxRequest) + length));
  if (!request) {
    logOutOfMemory();
    return nullptr;
  }
  UsbEndpoint *endpoint = static_cast<UsbEndpoint *>(context);
  request->endpoint = endpoint;
  if (buffer) std::memcpy(request->data(), buffer, length);

  // Without an endpoint the type falls back to 2, the USB code for bulk.
  uint8_t transfer = endpoint ? (usbEndpointAttributes(endpoint) & USB_ENDPOINT_TRANSFER_MASK) : 2;
  request->urb.type =
      transfer == USB_ENDPOINT_TRANSFER_INTERRUPT ? USBDEVFS_URB_TYPE_INTERRUPT : USBDEVFS_URB_TYPE_BULK;
  request->urb.endpoint = address;
  request->urb.buffer = request->data();
  request->urb.buffer_length = int(length);
  // Reaping gets back the urb's address; this field leads from it to the enclosing block.
  request->urb.usercontext = request;

  try {
    // Listed before submission, so that running out of memory here cannot leave the kernel writing
    // to a block that nothing tracks. If the submission fails, the entry is still the last one and
    // pop_back removes it.
    host->outstanding.push_back(request);
  } catch (const std::bad_alloc &) {
    std::free(request);
    logOutOfMemory();
    return nullptr;
  }
  if (ioctl(host->fd, USBDEVFS_SUBMITURB, &request->urb) == -1) {
    int error = errno;
    host->outstanding.pop_back();
    std::free(request);
    logSystemError(error, "USB request submit");
    errno = error;
    return nullptr;
  }
  return request;
}

// Removes the pointer from the list without freeing the block.
void forget(std::vector<LinuxRequest *> &requests, LinuxRequest *request) {
  requests.erase(std::remove(requests.begin(), requests.end(), request), requests.end());
}

// Handles a request that was already reaped and parked by freeing it at once. One still with the
// kernel is marked and discarded, and its block lives on until the reaping loop meets it, because
// a discarded URB is still handed back.
bool linuxCancelRequest(UsbDevice *device, void *handle) {
  LinuxDevice *host = linuxDevice(device);
  LinuxRequest *request = static_cast<LinuxRequest *>(handle);
  request->cancelled = true;
  auto reaped = std::find(host->completed.begin(), host->completed.end(), request);
  if (reaped != host->completed.end()) {
    host->completed.erase(reaped);
    forget(host->outstanding, request);
    std::free(request);
    return true;
  }
  // A request that already completed cannot be discarded; it is freed when reaped.
  if (host->fd != -1) ioctl(host->fd, USBDEVFS_DISCARDURB, &request->urb);
  return true;
}

// Hands a finished request to the core. The block leaves outstanding, so the destructor no longer
// frees it, and the response's buffer points into it and is valid as long as the block is. A
// failed transfer also returns the block, with count -1 and errno set.
void *deliver(LinuxDevice *host, LinuxRequest *request, UsbResponse *response) {
  forget(host->outstanding, request);
  response->context = request->endpoint;
  response->buffer = request->data();
  response->size = size_t(request->urb.buffer_length);
  if (request->urb.status) {
    response->count = -1;
    // The kernel stores the status as a negative errno value.
    errno = -request->urb.status;
    return request;
  }
  size_t length = size_t(request->urb.actual_length);
  // Filters work on received bytes and belong to an endpoint, so outputs and requests without one
  // keep the kernel's count. The buffer's full size is passed along with the length that arrived.
  if (request->endpoint && (request->urb.endpoint & USB_ENDPOINT_DIRECTION_IN) &&
      !usbApplyInputFilters(request->endpoint, request->data(), response->size, &length)) {
    response->count = -1;
    return request;
  }
  response->count = ssize_t(length);
  return request;
}

// Returns the next finished request of one endpoint. The kernel reaps for the whole device, so
// results for other endpoints are parked in completed until asked for. With wait set, the loop
// blocks until this endpoint has a result or the reaping fails.
void *linuxReapResponse(UsbDevice *device, uint8_t address, UsbResponse *response, bool wait) {
  LinuxDevice *host = linuxDevice(device);
  for (LinuxRequest *request : host->completed) {
    if (request->urb.endpoint == address) {
      // This changes the list being walked, which works because the function returns straight
      // afterwards.
      forget(host->completed, request);
      return deliver(host, request, response);
    }
  }
  // No file means nothing was submitted, so there is nothing to wait for even when wait is set.
  if (host->fd == -1) {
    errno = EAGAIN;
    return nullptr;
  }

  while (true) {
    usbdevfs_urb *urb = nullptr;
    // When not waiting, this fails with EAGAIN once no finished URB is left.
    if (ioctl(host->fd, wait ? USBDEVFS_REAPURB : USBDEVFS_REAPURBNDELAY, &urb) == -1) {
      if (errno == EINTR) continue;
      return nullptr;
    }
    LinuxRequest *request = static_cast<LinuxRequest *>(urb->usercontext);
    if (request->cancelled) {
      forget(host->outstanding, request);
      std::free(request);
      continue;
    }
    if (request->urb.endpoint == address) return deliver(host, request, response);
    try {
      host->completed.push_back(request);
    } catch (const std::bad_alloc &) {
      logOutOfMemory();
      errno = ENOMEM;
      return nullptr;
    }
  }
}

// Always declined here, so input has to be fetched by reading or reaping.
bool linuxMonitorInputEndpoint(UsbDevice *, uint8_t, int (*)(const MonitorNotice *), void *) { return false; }

}  // namespace

// Takes effect at the next search; devices already found keep the paths stored in their extension.
void setLinuxUsbRoots(const char *sysfsDevices, const char *usbfsDirectory) {
  sysfsRoot = sysfsDevices ? sysfsDevices : "/sys/bus/usb/devices";
  usbfsRoot = usbfsDirectory ? usbfsDirectory : "/dev/bus/usb";
}

const UsbPlatformOperations linuxUsbOperations = {
    .name = "host",
    .usbSearchDevices = linuxSearchDevices,
    .usbReadDeviceDescriptor = linuxReadDeviceDescriptor,
    .usbDeallocateDeviceExtension = linuxDeallocateDeviceExtension,
    .usbDisableAutosuspend = linuxDisableAutosuspend,
    .usbSetConfiguration = linuxSetConfiguration,
    .usbClaimInterface = linuxClaimInterface,
    .usbReleaseInterface = linuxReleaseInterface,
    .usbSetAlternative = linuxSetAlternative,
    .usbClearHalt = linuxClearHalt,
    .usbControlTransfer = linuxControlTransfer,
    .usbAllocateEndpointExtension = linuxAllocateEndpointExtension,
    .usbDeallocateEndpointExtension = linuxDeallocateEndpointExtension,
    .usbReadEndpoint = linuxReadEndpoint,
    .usbWriteEndpoint = linuxWriteEndpoint,
    .usbSubmitRequest = linuxSubmitRequest,
    .usbCancelRequest = linuxCancelRequest,
    .usbReapResponse = linuxReapResponse,
    .usbMonitorInputEndpoint = linuxMonitorInputEndpoint,
};
