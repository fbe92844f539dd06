// A test program for the device I/O stack. With an identifier it opens an
// endpoint that offers null, serial (BAUD 8N1) and Bluetooth (RFCOMM
// channel 1), writes the given bytes, reads for the given time and prints
// what came as hex pairs; with -m it prints the mount point of the first
// file system of a type. -U adds one USB row (configuration 1, interface 0,
// input endpoint 1, output endpoint 2, BAUD 8N1 for an adapter); -u lists
// the USB devices the system has.
//
//   io_probe [-b BAUD] [-l CATEGORY] [-w HEX] [-r MS] [-U VVVV:PPPP] IDENTIFIER
//   io_probe -m TYPE
//   io_probe -u
//
// Exit status: 0 done; 1 the open, a write, a read or the lookup failed; 2 bad usage.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/loop/wait.h"
#include "core/owned.h"
#include "core/parse.h"
#include "core/program.h"
#include "core/timing.h"
#include "io/generic/mounts.h"
#include "io/generic/resource.h"
#include "io/usb/usb.h"

namespace {

const char *usageText =
    "usage: io_probe [-b BAUD] [-l CATEGORY] [-w HEX] [-r MS] [-U VVVV:PPPP] IDENTIFIER\n"
    "       io_probe -m TYPE\n"
    "       io_probe -u\n";

int usage() {
  std::fputs(usageText, stderr);
  return 2;
}

int hexValue(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  character = char(std::tolower(static_cast<unsigned char>(character)));
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  return -1;
}

// Pairs of hex digits; blanks between pairs are allowed.
bool parseHexBytes(const char *text, std::vector<unsigned char> &bytes) {
  while (*text) {
    if (*text == ' ') {
      text += 1;
      continue;
    }
    int high = hexValue(text[0]);
    int low = high < 0 ? -1 : hexValue(text[1]);
    if (low < 0) return false;
    bytes.push_back(static_cast<unsigned char>(high << 4 | low));
    text += 2;
  }
  return true;
}

std::string mountType;

bool hasMountType(const char *path, const char *type) { return mountType == type; }

int findMount(const char *type) {
  mountType = type;
  OwnedText path(findMountPoint(hasMountType));
  if (!path) {
    logPrintf(LOG_ERR, "no file system of type %s", type);
    return 1;
  }
  std::printf("%s\n", path.get());
  return 0;
}

// Four hex digits each, neither of them 0.
bool parseUsbIdentifiers(const char *text, UsbChannelSpec *row) {
  unsigned vendor = 0, product = 0;
  for (int index = 0; index < 9; index += 1) {
    char character = text[index];
    if (index == 4) {
      if (character != ':') return false;
      continue;
    }
    int digit = hexValue(character);
    if (digit < 0) return false;
    unsigned &target = index < 4 ? vendor : product;
    target = target << 4 | unsigned(digit);
  }
  if (text[9] || !vendor || !product) return false;
  row->vendor = uint16_t(vendor);
  row->product = uint16_t(product);
  return true;
}

bool listUsbDevice(UsbDevice *device, void *data) {
  std::printf("%04x:%04x\n", device->deviceDescriptor.idVendor, device->deviceDescriptor.idProduct);
  *static_cast<unsigned *>(data) += 1;
  return false;
}

int listUsbDevices() {
  unsigned count = 0;
  getUsbPlatform().usbSearchDevices(listUsbDevice, &count);
  if (!count) std::printf("no USB devices\n");
  return 0;
}

int probeDevice(const char *identifier, unsigned baud, const UsbChannelSpec *usbRows,
                const std::vector<unsigned char> &output, int readTime) {
  SerialParameters parameters;
  initializeSerialParameters(&parameters);
  parameters.baud = baud;
  ResourceDescriptor descriptor;
  initializeResourceDescriptor(&descriptor);
  descriptor.serial.parameters = &parameters;
  UsbChannelSpec rows[2] = {};
  if (usbRows) {
    rows[0] = usbRows[0];
    rows[0].serial = &parameters;
    descriptor.usb.channelDefinitions = rows;
  }
  descriptor.bluetooth.channelNumber = 1;

  ResourceEndpoint *endpoint = openResourceEndpoint(identifier, &descriptor);
  if (!endpoint) return 1;

  int status = 0;
  if (!output.empty() && writeEndpointData(endpoint, output.data(), output.size()) != ssize_t(output.size())) {
    logPrintf(LOG_ERR, "write failed: %s", strerror(errno));
    status = 1;
  }

  if (status == 0 && readTime >= 0) {
    std::vector<unsigned char> input;
    TimeSpan period;
    beginPeriod(&period, readTime);
    int elapsed = 0;
    while (!periodElapsed(&period, &elapsed)) {
      if (!awaitEndpointInput(endpoint, readTime - elapsed)) {
        if (errno == EAGAIN) continue;
        break;
      }
      unsigned char buffer[256];
      ssize_t count = readEndpointData(endpoint, buffer, sizeof(buffer), false);
      if (count < 0) {
        logPrintf(LOG_ERR, "read failed: %s", strerror(errno));
        status = 1;
        break;
      }
      input.insert(input.end(), buffer, buffer + count);
      // A transport that is always ready yet never has input (null) is not spun on.
      if (count == 0) waitMilliseconds(1);
    }

    std::string line;
    for (unsigned char byte : input) {
      char pair[4];
      std::snprintf(pair, sizeof(pair), line.empty() ? "%02X" : " %02X", byte);
      line += pair;
    }
    std::printf("%s\n", line.c_str());
  }

  if (!closeResourceEndpoint(endpoint)) status = 1;
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  startProgram(argc, argv);

  unsigned baud = 9600;
  int readTime = -1;
  const char *mount = nullptr;
  bool listUsb = false;
  UsbChannelSpec usbRow = {};
  bool haveUsbRow = false;
  std::vector<unsigned char> output;

  int option;
  while ((option = getopt(argc, argv, ":b:l:w:r:m:uU:")) != -1) {
    switch (option) {
      case 'b':
        if (!parseUnsignedInteger(&baud, optarg)) return usage();
        break;
      case 'l':
        if (!setLogCategory(optarg)) return usage();
        break;
      case 'w':
        if (!parseHexBytes(optarg, output)) return usage();
        break;
      case 'r': {
        const int minimum = 0;
        if (!*optarg || !parseBoundedInteger(&readTime, optarg, &minimum, nullptr)) return usage();
        break;
      }
      case 'm':
        mount = optarg;
        break;
      case 'u':
        listUsb = true;
        break;
      case 'U':
        if (!parseUsbIdentifiers(optarg, &usbRow)) return usage();
        usbRow.configuration = 1;
        usbRow.interface = 0;
        usbRow.alternative = 0;
        usbRow.inputEndpoint = 1;
        usbRow.outputEndpoint = 2;
        haveUsbRow = true;
        break;
      default:
        return usage();
    }
  }

  if (mount) {
    if (optind != argc) return usage();
    return findMount(mount);
  }
  if (listUsb) {
    if (optind != argc) return usage();
    return listUsbDevices();
  }
  if (optind != argc - 1) return usage();
  return probeDevice(argv[optind], baud, haveUsbRow ? &usbRow : nullptr, output, readTime);
}
