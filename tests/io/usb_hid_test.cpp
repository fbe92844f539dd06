/*
 * Checks how report sizes are worked out from a report descriptor and how report requests reach
 * the device. The plain test feeds raw item bytes straight to the parser. The fixture tests plug
 * in a simulated device, open a channel on it and use the endpoint calls, then compare the return
 * values, the log and the setup packets that the device recorded.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "io/usb/usb_hid.h"
#include "tests/io/usb_fixture.h"

namespace {

class UsbHidTest : public UsbFixture {
 protected:
  // A HID interface 0 with an interrupt input endpoint and the report descriptor.
  SimulatedUsbDevice &plugHid(const Bytes &reportDescriptor, Bytes hidDescriptor = {}) {
    // An empty argument selects a HID descriptor built from the report descriptor's length; a
    // non-empty one is used as given.
    if (hidDescriptor.empty()) hidDescriptor = makeHidDescriptor(uint16_t(reportDescriptor.size()));
    SimulatedUsbDevice &device =
        bus.plug(makeDeviceDescriptor({0x1234, 0x5678}),
                 {makeConfigurationDescriptor(1, {{0, 0, 0x03, {{0x81, 3, 64, 1}}, hidDescriptor}})});
    device.setReportDescriptor(0, reportDescriptor);
    // Output endpoint 0 overrides the fixture's default of 2, because this interface has only the
    // input endpoint 0x81.
    useRow(0x1234, 0x5678, 1, 0);
    return device;
  }
};

TEST(UsbHidReportSize, FollowsTheReportIdentifiersItems) {
  // The expected size is count times bits, in bytes, plus one for the report number: 63 x 8 bits
  // gives 63 + 1 = 64, and the two-byte count 0x0100 gives 256 x 1 bit = 32 + 1 = 33. A usage item
  // ahead of the count or size makes the lookup fail, even though the wanted item follows later.
  const struct {
    const char *label;
    Bytes items;
    unsigned char report;
    size_t size;
    const char *warning;
  } cases[] = {
      {"count and size", {0x85, 0x01, 0x95, 0x3F, 0x75, 0x08}, 1, 64, nullptr},
      {"two-byte count", {0x85, 0x02, 0x96, 0x00, 0x01, 0x75, 0x01}, 2, 33, nullptr},
      {"second report", {0x85, 0x01, 0x95, 0x01, 0x75, 0x08, 0x85, 0x02, 0x95, 0x04, 0x75, 0x08}, 2, 5, nullptr},
      {"usage first", {0x85, 0x01, 0x09, 0x01, 0x95, 0x3F, 0x75, 0x08}, 1, 0, "HID report count not defined: 01"},
      {"count only", {0x85, 0x01, 0x95, 0x3F, 0x09, 0x01, 0x75, 0x08}, 1, 0, "HID report size not defined: 01"},
      {"report 0 with numbers", {0x85, 0x01, 0x95, 0x3F, 0x75, 0x08}, 0, 0, "HID report not found: 00"},
      {"no items", {}, 0, 0, "HID report not found: 00"},
      {"cut 4-byte item", {0x85, 0x01, 0x95, 0x3F, 0x77, 0x08, 0x00}, 1, 0, "HID report not found: 01"},
  };
  for (const auto &c : cases) {
    CapturedStderr captured;
    // Starts at a value that no row expects, so the failing rows prove that the size is set to 0
    // and not merely left alone.
    size_t size = 99;
    EXPECT_EQ(usbHidReportSize(c.items.data(), c.items.size(), c.report, &size), c.warning == nullptr) << c.label;
    EXPECT_EQ(size, c.size) << c.label;
    if (c.warning) {
      EXPECT_NE(captured.text().find(c.warning), std::string::npos) << c.label << ": " << captured.text();
    }
  }
}

TEST_F(UsbHidTest, TheEndpointFetchesTheReportDescriptorAndSizesReports) {
  SimulatedUsbDevice &device = plugHid({0x85, 0x01, 0x95, 0x3F, 0x75, 0x08});
  ResourceEndpoint *endpoint = open();
  ASSERT_NE(endpoint, nullptr) << captured.text();
  EXPECT_EQ(getEndpointHidReportSize(endpoint, 1), 64u);
  // The logged 63 leaves out the byte for the report number that the returned 64 includes.
  EXPECT_TRUE(logged("HID report size: 01 = 63"));
  EXPECT_EQ(getEndpointHidReportSize(endpoint, 1), 64u);
  // Fetched once: the endpoint keeps its copy.
  EXPECT_EQ(device.descriptorReads(USB_DESCRIPTOR_TYPE_REPORT), 1u);
  // A standard GET_DESCRIPTOR request to interface 0: the high byte of 0x2200 is the report
  // descriptor type, the low byte its index, and 6 is the full length of the items above.
  EXPECT_EQ(device.setupLog().back(), setupPacket(0x81, 6, 0x2200, 0, 6, {0x85, 0x01, 0x95, 0x3F, 0x75, 0x08}));
  closeResourceEndpoint(endpoint);
}

TEST_F(UsbHidTest, ReportRequestsCarryTheirTypeAndNumber) {
  SimulatedUsbDevice &device = plugHid({0x85, 0x01, 0x95, 0x01, 0x75, 0x08});
  // Requests with the direction bit 0x80 are answered with the low byte of the value, which is the
  // report number, and a marker byte; the others accept all their data.
  device.setRequestHandler([](const SimulatedSetup &setup, unsigned char *buffer) -> ssize_t {
    if (setup.requestType() & 0x80) {
      buffer[0] = uint8_t(setup.value());
      buffer[1] = 0x55;
      return 2;
    }
    return ssize_t(setup.data.size());
  });
  ResourceEndpoint *endpoint = open();
  ASSERT_NE(endpoint, nullptr);
  // Drops what opening the endpoint recorded, since the whole log is compared below.
  device.clearSetupLog();

  unsigned char report[] = {0x05, 0x10};
  unsigned char buffer[2];
  EXPECT_EQ(setEndpointHidReport(endpoint, 5, report, 2), 2);
  EXPECT_EQ(getEndpointHidReport(endpoint, 6, buffer, 2), 2);
  EXPECT_EQ(setEndpointHidFeature(endpoint, 7, report, 2), 2);
  EXPECT_EQ(getEndpointHidFeature(endpoint, 8, buffer, 2), 2);
  EXPECT_EQ(buffer[0], 8);
  // The value holds the report type in its high byte (1 input, 2 output, 3 feature) and the number
  // in its low byte. The number comes from the argument, not the data: feature 7 goes out as
  // 0x0307 although its data begins with 0x05.
  std::vector<SimulatedSetup> expected = {
      setupPacket(0x21, 9, 0x0205, 0, 2, {0x05, 0x10}),
      setupPacket(0xA1, 1, 0x0106, 0, 2, {0x06, 0x55}),
      setupPacket(0x21, 9, 0x0307, 0, 2, {0x05, 0x10}),
      setupPacket(0xA1, 1, 0x0308, 0, 2, {0x08, 0x55}),
  };
  EXPECT_EQ(device.setupLog(), expected);

  // The report number comes from the buffer, and an empty one sends nothing.
  EXPECT_EQ(writeEndpointHidReport(endpoint, report, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  closeResourceEndpoint(endpoint);
}

TEST_F(UsbHidTest, MissingOrLyingHidDescriptorsFindNoReport) {
  const struct {
    const char *label;
    Bytes hidDescriptor;
    const char *warning;
  } cases[] = {
      // Claims 5 class descriptors in a 9-byte descriptor that holds one.
      {"lying count", {9, 0x21, 0x11, 0x01, 0, 5, 0x22, 6, 0}, nullptr},
      {"no class descriptor", {6, 0x21, 0x11, 0x01, 0, 0}, "USB report descriptor not found: 0[0]"},
      {"count beyond length", {6, 0x21, 0x11, 0x01, 0, 3}, "USB report descriptor not found: 0[0]"},
      {"not HID", {9, 0x22, 0, 0, 0, 0, 0, 0, 0}, "USB: HID descriptor not found"},
  };
  for (const auto &c : cases) {
    SimulatedUsbBus caseBus;
    SimulatedUsbDevice &device =
        caseBus.plug(makeDeviceDescriptor({0x1234, 0x5678}),
                     {makeConfigurationDescriptor(1, {{0, 0, 0x03, {{0x81, 3, 64, 1}}, c.hidDescriptor}})});
    device.setReportDescriptor(0, {0x85, 0x01, 0x95, 0x3F, 0x75, 0x08});
    useRow(0x1234, 0x5678, 1, 0);
    ResourceEndpoint *endpoint = open();
    ASSERT_NE(endpoint, nullptr) << c.label;
    captured.take();
    // The lying count still gives 64, because the one entry really present describes the report
    // descriptor.
    EXPECT_EQ(getEndpointHidReportSize(endpoint, 1), c.warning ? 0u : 64u) << c.label;
    if (c.warning) {
      EXPECT_TRUE(logged(c.warning)) << c.label << ": " << captured.text();
    }

    void *address = nullptr;
    // Number 1 asks for a second report descriptor, which no row holds. In the row that claims
    // five, the search has to end with the descriptor's length and not with its count.
    EXPECT_EQ(usbHidReportDescriptor(deviceOf(endpoint), 0, 1, &address, 1000), -1) << c.label;
    EXPECT_EQ(address, nullptr);
    closeResourceEndpoint(endpoint);
  }
}

}  // namespace
