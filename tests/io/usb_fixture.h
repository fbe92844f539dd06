#pragma once
// What the USB suites share: a simulated bus installed for the case, the
// usb log category on and standard error captured, and one channel row
// (configuration 1, interface 0, endpoints 1 in and 2 out) to open with.
#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "io/generic/resource.h"
#include "io/usb/usb.h"
#include "tests/support/captured_stream.h"
#include "tests/support/usb/simulated_usb.h"
#include "tests/support/wait_fixture.h"

template <class Base>
class UsbFixtureOn : public Base {
 protected:
  UsbFixtureOn() {
    initializeResourceDescriptor(&descriptor);
    setLogCategory("usb");
  }
  ~UsbFixtureOn() override { disableAllLogCategories(); }

  // A row for vendor:product; the list ends with a zero row.
  void useRow(uint16_t vendor, uint16_t product, uint8_t input = 1, uint8_t output = 2) {
    rows[0] = {};
    rows[0].vendor = vendor;
    rows[0].product = product;
    rows[0].configuration = 1;
    rows[0].interface = 0;
    rows[0].inputEndpoint = input;
    rows[0].outputEndpoint = output;
    rows[1] = {};
    descriptor.usb.channelDefinitions = rows;
  }

  ResourceEndpoint *open(const char *identifier = "usb:") { return openResourceEndpoint(identifier, &descriptor); }

  bool logged(const std::string &text) const { return captured.text().find(text) != std::string::npos; }

  SimulatedUsbDevice &plugBulk(uint16_t vendor, uint16_t product, uint16_t packetSize = 64) {
    return bus.plug(makeDeviceDescriptor({vendor, product}),
                    {makeConfigurationDescriptor(1, bulkInterface(packetSize))});
  }

  UsbDevice *deviceOf(ResourceEndpoint *endpoint) {
    return static_cast<UsbDeviceChannel *>(getEndpointResourceObject(endpoint))->device;
  }

  SimulatedUsbBus bus;
  CapturedStderr captured;
  ResourceDescriptor descriptor;
  UsbChannelSpec rows[2] = {};
};

using UsbFixture = UsbFixtureOn<WaitFixture>;
