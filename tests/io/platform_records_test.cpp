/*
 * Calls the operations of the unsupported USB and Bluetooth records and checks how each one
 * reports that it can do nothing. The loud ones run through a table that pairs a name with a call,
 * since they share one form of log message and one errno. The quiet ones follow under a single
 * capture that must stay empty to the end.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "io/generic/bluetooth_platform.h"
#include "io/generic/usb_platform.h"
#include "tests/support/captured_stream.h"

namespace {

// The name is also the start of the expected log line, so it has to match the operation's own name
// exactly. The function returns true when the call fails with the value proper to its return type:
// false, -1 or null.
struct UnsupportedCase {
  const char *name;
  std::function<bool()> failsAsExpected;
};

// Each call fails in its own way and logs its name with ENOSYS.
TEST(EndpointPlatformRecords, TheShippedFormsReportEveryOperationUnsupported) {
  const UsbPlatformOperations &usb = unsupportedUsbOperations;
  const BluetoothPlatformOperations &bth = unsupportedBluetoothOperations;
  // Stays null throughout, as do most of the other handles passed below, so an operation that
  // looked into its device before failing would crash the test.
  UsbDevice *device = nullptr;
  char buffer[8];
  UsbResponse response{};
  const UnsupportedCase cases[] = {
      {"usbReadDeviceDescriptor", [&] { return !usb.usbReadDeviceDescriptor(device); }},
      {"usbDisableAutosuspend", [&] { return !usb.usbDisableAutosuspend(device); }},
      {"usbSetConfiguration", [&] { return !usb.usbSetConfiguration(device, 1); }},
      {"usbClaimInterface", [&] { return !usb.usbClaimInterface(device, 0); }},
      {"usbReleaseInterface", [&] { return !usb.usbReleaseInterface(device, 0); }},
      {"usbSetAlternative", [&] { return !usb.usbSetAlternative(device, 0, 0); }},
      {"usbClearHalt", [&] { return !usb.usbClearHalt(device, 0x81); }},
      {"usbControlTransfer",
       [&] { return usb.usbControlTransfer(device, 0x80, 0, 0, 6, 0x100, 0, buffer, 8, 1000) == -1; }},
      {"usbReadEndpoint", [&] { return usb.usbReadEndpoint(device, 1, buffer, 8, 1000) == -1; }},
      {"usbWriteEndpoint", [&] { return usb.usbWriteEndpoint(device, 2, buffer, 8, 1000) == -1; }},
      {"usbSubmitRequest", [&] { return usb.usbSubmitRequest(device, 0x81, nullptr, 8, nullptr) == nullptr; }},
      {"usbCancelRequest", [&] { return !usb.usbCancelRequest(device, nullptr); }},
      {"usbReapResponse", [&] { return usb.usbReapResponse(device, 0x81, &response, false) == nullptr; }},
      {"bthNewConnectionExtension", [&] { return bth.bthNewConnectionExtension(0x001122334455) == nullptr; }},
      {"bthDiscoverChannel",
       [&] {
         uint8_t channel;
         return !bth.bthDiscoverChannel(&channel, nullptr, 1000);
       }},
      {"bthOpenChannel", [&] { return !bth.bthOpenChannel(nullptr, 1, 1000); }},
      {"bthPollInput", [&] { return !bth.bthPollInput(nullptr, 0); }},
      {"bthGetData", [&] { return bth.bthGetData(nullptr, buffer, 8, 0, 0) == -1; }},
      {"bthPutData", [&] { return bth.bthPutData(nullptr, buffer, 8) == -1; }},
  };
  for (const UnsupportedCase &c : cases) {
    // A fresh capture for each case, so the text holds the message of that one call.
    CapturedStderr captured;
    // Cleared first, or the ENOSYS of the previous case would satisfy the check even if this call
    // set nothing.
    errno = 0;
    EXPECT_TRUE(c.failsAsExpected()) << c.name;
    EXPECT_EQ(errno, ENOSYS) << c.name;
    // Compares the full text, so extra output fails as well. 38 is the number of ENOSYS on Linux.
    EXPECT_EQ(captured.text(), std::string(c.name) + " error 38: Function not implemented.\n");
  }

  // The quiet ones: nothing found, nothing to monitor, nothing to free.
  CapturedStderr captured;
  EXPECT_EQ(usb.usbSearchDevices(nullptr, nullptr), nullptr);
  // Succeeds although there is nothing to allocate: having no extension is not an error for an
  // endpoint.
  EXPECT_TRUE(usb.usbAllocateEndpointExtension(nullptr));
  EXPECT_FALSE(usb.usbMonitorInputEndpoint(device, 1, nullptr, nullptr));
  EXPECT_FALSE(bth.bthMonitorInput(nullptr, nullptr, nullptr));
  // Unlike its neighbours this one sets errno, yet it still must not log.
  errno = 0;
  EXPECT_EQ(bth.bthObtainDeviceName(0x001122334455, 1000), nullptr);
  EXPECT_EQ(errno, ENOSYS);
  usb.usbDeallocateDeviceExtension(nullptr);
  bth.bthReleaseConnectionExtension(nullptr);
  // Covers all the calls since the capture began, including the two releases of null.
  EXPECT_EQ(captured.text(), "");
}

}  // namespace
