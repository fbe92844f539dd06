// The cost of one control transfer through the USB stack: an 8-byte vendor
// IN request asked of an endpoint on the simulated bus, from the endpoint
// layer through the core to the platform record and back.
#include <benchmark/benchmark.h>

#include <cstring>

#include "io/generic/resource.h"
#include "io/usb/usb.h"
#include "tests/support/usb/simulated_usb.h"

namespace {

void BM_UsbControlRoundTrip(benchmark::State &state) {
  SimulatedUsbBus bus;
  SimulatedUsbDevice &device =
      bus.plug(makeDeviceDescriptor({0x1234, 0x5678}), {makeConfigurationDescriptor(1, bulkInterface())});
  device.setRequestHandler([](const SimulatedSetup &setup, unsigned char *buffer) -> ssize_t {
    static const unsigned char answer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(buffer, answer, setup.length());
    return setup.length();
  });

  UsbChannelSpec rows[2] = {};
  rows[0].vendor = 0x1234;
  rows[0].product = 0x5678;
  rows[0].configuration = 1;
  rows[0].inputEndpoint = 1;
  rows[0].outputEndpoint = 2;
  ResourceDescriptor descriptor;
  initializeResourceDescriptor(&descriptor);
  descriptor.usb.channelDefinitions = rows;
  ResourceEndpoint *endpoint = openResourceEndpoint("usb:", &descriptor);
  if (!endpoint) {
    state.SkipWithError("the simulated device did not open");
    return;
  }

  unsigned char buffer[8];
  unsigned iterations = 0;
  for (auto _ : state) {
    ssize_t count = askEndpoint(endpoint, UsbControlRecipient_Device, UsbControlType_Vendor, 0x01, 0, 0, buffer, 8);
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(buffer);
    // The log would otherwise grow by one packet per round trip.
    if (++iterations % 4096 == 0) device.clearSetupLog();
  }
  state.SetItemsProcessed(state.iterations());
  closeResourceEndpoint(endpoint);
}
BENCHMARK(BM_UsbControlRoundTrip);

}  // namespace
