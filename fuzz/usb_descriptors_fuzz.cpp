// Feeds arbitrary bytes to the USB core as a simulated device's
// descriptors: the device descriptor, one configuration descriptor and the
// report descriptor of interface 0. The device is opened through the USB
// transport, its strings and HID report sizes are asked for, and a few
// bytes pass each way: nothing may read past what the device sent.
//
// Input: two bytes (little-endian) giving the configuration's length, 18
// bytes of device descriptor (its length and type bytes forced to a device
// descriptor's, so that the open goes on), the configuration, and then the
// report descriptor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "io/generic/resource.h"
#include "io/usb/usb.h"
#include "tests/support/usb/simulated_usb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool silenced = false;
  if (!silenced) {
    silenceStandardError();
    silenced = true;
  }
  if (size < 2 + USB_DEVICE_DESCRIPTOR_SIZE) return 0;

  size_t configurationSize = size_t(data[0] | data[1] << 8);
  data += 2;
  size -= 2;
  Bytes device(data, data + USB_DEVICE_DESCRIPTOR_SIZE);
  device[0] = USB_DEVICE_DESCRIPTOR_SIZE;
  device[1] = USB_DESCRIPTOR_TYPE_DEVICE;
  data += USB_DEVICE_DESCRIPTOR_SIZE;
  size -= USB_DEVICE_DESCRIPTOR_SIZE;
  if (configurationSize > size) configurationSize = size;
  Bytes configuration(data, data + configurationSize);
  Bytes report(data + configurationSize, data + size);

  SimulatedUsbBus bus;
  SimulatedUsbDevice &simulated = bus.plug(device, {configuration});
  simulated.setReportDescriptor(0, report);
  simulated.setString(1, "fuzz");
  simulated.feedInput(0x81, {1, 2, 3, 4, 5, 6, 7, 8});

  UsbChannelSpec rows[2] = {};
  rows[0].vendor = uint16_t(device[8] | device[9] << 8);
  rows[0].product = uint16_t(device[10] | device[11] << 8);
  if (!rows[0].vendor) return 0;
  rows[0].configuration = configuration.size() > 5 ? configuration[5] : 1;
  rows[0].inputEndpoint = 1;
  rows[0].outputEndpoint = 2;
  ResourceDescriptor descriptor;
  initializeResourceDescriptor(&descriptor);
  descriptor.usb.channelDefinitions = rows;

  ResourceEndpoint *endpoint = openResourceEndpoint("usb:", &descriptor);
  if (!endpoint) return 0;
  std::free(getEndpointResourceName(endpoint));
  for (unsigned char number = 0; number < 4; number += 1) getEndpointHidReportSize(endpoint, number);
  // One byte: the endpoint's chunk read takes what came and waits for no more.
  unsigned char byte;
  readEndpointData(endpoint, &byte, 1, false);
  writeEndpointData(endpoint, "ab", 2);
  closeResourceEndpoint(endpoint);
  return 0;
}
