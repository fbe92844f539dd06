/*
 * Exercises the USB core from identifier parsing to data transfer on a simulated bus, and the
 * Linux back end on a made-up sysfs tree. A test plugs devices, describes the wanted one with
 * useRow, and calls open, which walks the bus, reads descriptors, then claims and prepares the
 * match. Failures are injected with failNext, which affects the next operation of the named kind
 * and so has to be armed just before the call under test. Since a failed open must give everything
 * back, many tests end by checking claimed interfaces and open counts. One fixture runs on real
 * time because it uses a second thread.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/loop/wait.h"
#include "core/owned.h"
#include "io/usb/usb.h"
#include "io/usb/usb_posix.h"
#include "tests/io/usb_fixture.h"
#include "tests/support/scratch.h"

namespace {

class UsbCoreTest : public UsbFixture {};

// Byte values wrap to 0 after 255, so a count above 256 would repeat them.
Bytes sequence(size_t count) {
  Bytes bytes(count);
  for (size_t index = 0; index < count; index += 1) bytes[index] = uint8_t(index);
  return bytes;
}

TEST_F(UsbCoreTest, OpensTheMatchingDeviceAndMovesDataBothWays) {
  // A device that doesn't match is plugged first, so the search has to test it, close it again and
  // go on.
  plugBulk(0x1111, 0x2222);
  SimulatedUsbDevice &device = plugBulk(0x1234, 0x5678);
  useRow(0x1234, 0x5678);

  ResourceEndpoint *endpoint = open();
  ASSERT_NE(endpoint, nullptr) << captured.text();
  EXPECT_EQ(getEndpointResourceType(endpoint), RESOURCE_TYPE_USB);
  EXPECT_EQ(device.configuration(), 1);
  EXPECT_EQ(device.claimedInterfaces(), (std::set<uint8_t>{0}));
  // 0x81 is endpoint 1 with the direction bit set for input, and 0x02 is output endpoint 2.
  // Opening clears a possible halt on each exactly once.
  EXPECT_EQ(device.haltsCleared(0x81), 1u);
  EXPECT_EQ(device.haltsCleared(0x02), 1u);
  EXPECT_TRUE(logged("testing device: vendor=1111 product=2222"));
  EXPECT_TRUE(logged("ept=81 dir=in xfr=blk pkt=64 ivl=0ms"));

  // 100 bytes go as packets of 64 and 36.
  Bytes output = sequence(100);
  EXPECT_EQ(writeEndpointData(endpoint, output.data(), output.size()), 100);
  std::vector<Bytes> transfers = device.takeOutputTransfers(2);
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_EQ(transfers[0].size(), 64u);
  EXPECT_EQ(transfers[1].size(), 36u);

  // Two separate transfers satisfy one read of 5 bytes: the read keeps collecting until it has
  // what was asked for.
  device.feedInput(0x81, {0x03, 0x0A, 0x0D});
  device.feedInput(0x81, {0x11, 0x7F});
  unsigned char buffer[8];
  ASSERT_TRUE(awaitEndpointInput(endpoint, 100));
  EXPECT_EQ(readEndpointData(endpoint, buffer, 5, true), 5);
  EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{0x03, 0x0A, 0x0D, 0x11, 0x7F}));

  EXPECT_TRUE(closeResourceEndpoint(endpoint));
  EXPECT_TRUE(device.claimedInterfaces().empty());
  EXPECT_EQ(device.openCount(), 0);
  // Covers the device that was tested and rejected too, which must not stay open.
  for (const auto &plugged : bus.devices()) EXPECT_EQ(plugged->openCount(), 0);
}

TEST_F(UsbCoreTest, BadIdentifierParametersSearchNothing) {
  SimulatedUsbDevice &device = plugBulk(0x1234, 0x5678);
  useRow(0x1234, 0x5678);
  // Identifiers have to fit in 16 bits, so 0x10000 is just out of range, and 0 isn't accepted as a
  // vendor. The message quotes the text as typed, not the parsed number.
  const struct {
    const char *identifier;
    const char *warning;
  } cases[] = {
      {"usb:vendorIdentifier=0", "invalid USB vendor identifier: 0"},
      {"usb:vendorIdentifier=0x10000", "invalid USB vendor identifier: 0x10000"},
      {"usb:vendorIdentifier=abc", "invalid USB vendor identifier: abc"},
      {"usb:productIdentifier=-1", "invalid USB product identifier: -1"},
      {"usb:genericDevices=maybe", "invalid generic devices option: maybe"},
  };
  for (const auto &c : cases) {
    captured.take();
    EXPECT_EQ(open(c.identifier), nullptr) << c.identifier;
    EXPECT_TRUE(logged(c.warning)) << c.identifier << ": " << captured.text();
    EXPECT_FALSE(logged("testing device")) << c.identifier;
  }
  // No control request reached the device: bad parameters are refused before the bus is searched.
  EXPECT_TRUE(device.setupLog().empty());
}

TEST_F(UsbCoreTest, ChoosesByIdentifierParametersAndNamesWhatWasNotFound) {
  SimulatedUsbDevice &device = plugBulk(0x1234, 0x5678);
  device.setString(3, "ABC");
  useRow(0x1234, 0x5678);
  // The last number is the index of the serial number string, which is set to "XYZ" below.
  Bytes descriptorBytes = makeDeviceDescriptor({0x1234, 0x5678, 0, 0x0200, 0, 0, 3});
  SimulatedUsbDevice &numbered = bus.plug(descriptorBytes, {makeConfigurationDescriptor(1, bulkInterface())});
  numbered.setString(3, "XYZ");

  // A bare value is taken as the serial number and must match in full, so "XY" finds nothing.
  // 22136 is 0x5678 in decimal; both devices have that product, and the one plugged first is
  // taken.
  const struct {
    const char *identifier;
    SimulatedUsbDevice *expected;
  } cases[] = {
      {"usb:XYZ", &numbered},
      {"usb:serialNumber=XYZ+vendorIdentifier=0x1234", &numbered},
      {"usb:XY", nullptr},
      {"usb:vendorIdentifier=0x1235", nullptr},
      {"usb:productIdentifier=22136", &device},
  };
  for (const auto &c : cases) {
    captured.take();
    ResourceEndpoint *endpoint = open(c.identifier);
    if (!c.expected) {
      EXPECT_EQ(endpoint, nullptr) << c.identifier;
      // Skips the four characters of "usb:", since the message repeats just the parameters.
      EXPECT_TRUE(logged(std::string("device not found: ") + (c.identifier + 4))) << captured.text();
      continue;
    }
    ASSERT_NE(endpoint, nullptr) << c.identifier << captured.text();
    EXPECT_EQ(c.expected->claimedInterfaces().size(), 1u) << c.identifier;
    closeResourceEndpoint(endpoint);
  }

  captured.take();
  // Now the row matches no plugged device. With no parameters to repeat, the message must end
  // right after "found", which is why the text searched for includes the newline.
  rows[0].product = 0x9999;
  EXPECT_EQ(open("usb:"), nullptr);
  EXPECT_TRUE(logged("USB: device not found\n")) << captured.text();
}

TEST_F(UsbCoreTest, TheUnsupportedPlatformFindsNoDevice) {
  plugBulk(0x1234, 0x5678);
  useRow(0x1234, 0x5678);
  // Replaces the platform's operations until the end of the scope. A device that would match is
  // plugged, so finding none is down to the platform alone.
  UsbPlatformScope unsupported(unsupportedUsbOperations);
  EXPECT_EQ(open(), nullptr);
  EXPECT_TRUE(logged("USB: device not found\n")) << captured.text();
}

TEST_F(UsbCoreTest, GenericAdapterChipsNeedTheIdentifiersConsent) {
  bus.plug(makeSimulatedSerialDevice(0x10C4, 0xEA60));
  useRow(0x10C4, 0xEA60);
  // This chip's ids are marked in the adapter table as a generic converter's. An explicit "no"
  // shuts such chips out, while an identifier without the option lets them in.
  EXPECT_EQ(open("usb:genericDevices=no"), nullptr);
  ResourceEndpoint *endpoint = open("usb:");
  ASSERT_NE(endpoint, nullptr) << captured.text();
  EXPECT_TRUE(logged("serial adapter: CP2101"));
  closeResourceEndpoint(endpoint);
}

TEST_F(UsbCoreTest, ConfigurationDescriptorIsReadAgainOnlyWhenLongerThanTheFirstRead) {
  // Interfaces padded with an unknown class descriptor to reach 300 bytes.
  std::vector<SimulatedInterfaceSpec> interfaces = bulkInterface();
  // The plain configuration is 32 bytes: 9 for the configuration, 9 for the interface and 7 for
  // each of two endpoints. Padding of 291-32+9 = 268 bytes brings it to 300. A descriptor's length
  // is a single byte, so the padding is split into one of 200 and one of 68.
  Bytes padding(291 - 32 + 9, 0);
  padding[0] = 200;
  padding[1] = 0x41;
  padding[200] = uint8_t(padding.size() - 200);
  padding[201] = 0x41;
  interfaces[0].classDescriptors = padding;
  Bytes large = makeConfigurationDescriptor(1, interfaces);
  ASSERT_EQ(large.size(), 300u);

  const struct {
    Bytes configuration;
    unsigned reads;
  } cases[] = {{makeConfigurationDescriptor(1, bulkInterface()), 1}, {large, 2}};
  for (const auto &c : cases) {
    SimulatedUsbBus caseBus;
    SimulatedUsbDevice &device = caseBus.plug(makeDeviceDescriptor({0x1234, 0x5678}), {c.configuration});
    // A refused SetConfiguration doesn't end the open, as the assertion below shows.
    device.failNext(SimulatedUsbOperation::SetConfiguration, EBUSY);
    useRow(0x1234, 0x5678);
    ResourceEndpoint *endpoint = open();
    ASSERT_NE(endpoint, nullptr) << captured.text();
    EXPECT_EQ(device.descriptorReads(USB_DESCRIPTOR_TYPE_CONFIGURATION), c.reads) << c.configuration.size();
    closeResourceEndpoint(endpoint);
  }
}

TEST_F(UsbCoreTest, ShortOrLyingDescriptorsAreBounded) {
  // Offsets used below: byte 2 is the low byte of the total length, the interface starts at 9, the
  // first endpoint at 18, and its packet size at 22.
  Bytes good = makeConfigurationDescriptor(1, bulkInterface());
  Bytes tooShort = good;
  tooShort[2] = 5;
  Bytes zeroLength = good;
  // A parser that steps by the length byte would stay at this place forever unless it stops on
  // zero.
  zeroLength[9] = 0;
  Bytes overrun = good;
  // 18+40 is 58, beyond the total of 32, so the endpoint must be treated as absent rather than
  // read past the end.
  overrun[18] = 40;  // the first endpoint would end past the total
  Bytes truncated(good.begin(), good.begin() + 7);
  Bytes lyingTotal = good;
  lyingTotal[2] = 200;  // more than the device then sends
  Bytes noPacketSize = good;
  noPacketSize[22] = 0;

  const struct {
    const char *label;
    Bytes configuration;
    const char *message;
  } cases[] = {
      {"total below 9", tooShort, "USB configuration descriptor too short: 5"},
      {"zero length", zeroLength, "USB: interface descriptor not found: 0.0"},
      {"overrun", overrun, "USB: endpoint descriptor not found: 81"},
      {"truncated", truncated, "USB configuration descriptor not readable: 0"},
      {"lying total", lyingTotal, nullptr},
      {"packet size 0", noPacketSize, "USB: endpoint without packet size: 81"},
  };
  for (const auto &c : cases) {
    SimulatedUsbBus caseBus;
    SimulatedUsbDevice &device = caseBus.plug(makeDeviceDescriptor({0x1234, 0x5678}), {c.configuration});
    device.failNext(SimulatedUsbOperation::SetConfiguration, EBUSY);
    useRow(0x1234, 0x5678);
    captured.take();
    ResourceEndpoint *endpoint = open();
    if (c.message) {
      EXPECT_EQ(endpoint, nullptr) << c.label;
      EXPECT_TRUE(logged(c.message)) << c.label << ": " << captured.text();
      EXPECT_TRUE(device.claimedInterfaces().empty()) << c.label;
    } else {
      // The total claims 200 bytes but 32 arrive. Parsing goes by what came, so the device stays
      // usable.
      EXPECT_NE(endpoint, nullptr) << c.label << ": " << captured.text();
      if (endpoint) closeResourceEndpoint(endpoint);
    }
    // Holds for good and bad cases alike: a failed open has to close the device it was examining.
    EXPECT_EQ(device.openCount(), 0) << c.label;
  }
}

TEST_F(UsbCoreTest, ReadsWaitTwentyMillisecondsForTheFirstByteEvenWithoutATimeout) {
  SimulatedUsbDevice &device = plugBulk(0x1234, 0x5678);
  useRow(0x1234, 0x5678);
  ResourceEndpoint *endpoint = open();
  ASSERT_NE(endpoint, nullptr);
  UsbDevice *usb = deviceOf(endpoint);

  unsigned char buffer[4];
  int64_t before = elapsedMilliseconds();
  errno = 0;
  // The last two arguments are the time-outs for the first byte and for those after it. Even with
  // both at 0 the read waits 20 ms before it gives up with EAGAIN.
  EXPECT_EQ(usbReadEndpointData(usb, 1, buffer, sizeof(buffer), 0, 0), 0);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_GE(elapsedMilliseconds() - before, 20);

  device.feedInput(0x81, {1, 2});
  // Four bytes were asked for, but with no time-out for further ones the read returns the two it
  // has.
  EXPECT_EQ(usbReadEndpointData(usb, 1, buffer, sizeof(buffer), 0, 0), 2);

  // A zero time-out never waits when nothing is held.
  EXPECT_FALSE(usbAwaitEndpointInput(usb, 1, 0));
  EXPECT_EQ(errno, EAGAIN);
  closeResourceEndpoint(endpoint);
}

TEST_F(UsbCoreTest, InterruptInputKeepsEightRequestsPendingUntilClose) {
  // Each endpoint is given as address, transfer type (3 is interrupt), packet size and interval.
  SimulatedUsbDevice &device =
      bus.plug(makeDeviceDescriptor({0x1234, 0x5678}),
               {makeConfigurationDescriptor(1, {{0, 0, 0xFF, {{0x81, 3, 8, 4}, {0x02, 3, 8, 4}}, {}}})});
  useRow(0x1234, 0x5678);
  ResourceEndpoint *endpoint = open();
  ASSERT_NE(endpoint, nullptr);
  EXPECT_EQ(device.pendingRequests(0x81), 8u);

  device.feedInput(0x81, {});  // an empty completion is skipped
  device.feedInput(0x81, {'a', 'b'});
  device.feedInput(0x81, {'c'});
  unsigned char buffer[8];
  // Gathers "ab" and "c" from two completions into one read.
  EXPECT_EQ(readEndpointData(endpoint, buffer, 3, true), 3);
  EXPECT_EQ(std::string(buffer, buffer + 3), "abc");
  // Still eight, so each completed request has been replaced, including the one that came back
  // empty.
  EXPECT_EQ(device.pendingRequests(0x81), 8u);

  // An error while collecting a completed request reaches the caller of the wait as it is, instead
  // of looking like a time-out.
  device.failNext(SimulatedUsbOperation::ReapResponse, EPROTO);
  EXPECT_FALSE(awaitEndpointInput(endpoint, 100));
  EXPECT_EQ(errno, EPROTO);

  closeResourceEndpoint(endpoint);
  // Closing must cancel what is pending, or the device would keep requests for an endpoint that no
  // longer exists.
  EXPECT_EQ(device.pendingRequests(0x81), 0u);
  EXPECT_EQ(device.cancelledRequests(), 8u);
}

TEST_F(UsbCoreTest, WithoutAnInputEndpointWaitsTimeOutAndReadsFindNothing) {
  plugBulk(0x1234, 0x5678);
  // Input endpoint 0 means the channel has none; output still goes to endpoint 2.
  useRow(0x1234, 0x5678, 0, 2);
  ResourceEndpoint *endpoint = open();
  ASSERT_NE(endpoint, nullptr);
  int64_t before = elapsedMilliseconds();
  errno = 0;
  // With nothing to wait for, the call still takes the whole 50 ms, so a caller that polls in a
  // loop doesn't spin.
  EXPECT_FALSE(awaitEndpointInput(endpoint, 50));
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_GE(elapsedMilliseconds() - before, 50);
  unsigned char byte;
  // Returns 0 for no data, not -1: lacking an input endpoint isn't treated as an error.
  EXPECT_EQ(readEndpointData(endpoint, &byte, 1, false), 0);
  closeResourceEndpoint(endpoint);
}

bool rejectAll(UsbInputFilterData *) { return false; }

// Called through the resource descriptor while a channel is being opened, so it has to be
// installed there before open.
void rejectingFilter(UsbConnectionProperties *properties, const UsbChannelSpec *) {
  properties->inputFilter = rejectAll;
}

TEST_F(UsbCoreTest, ARejectingFilterFailsTheReadWithEio) {
  SimulatedUsbDevice &device = plugBulk(0x1234, 0x5678);
  useRow(0x1234, 0x5678);
  descriptor.usb.setConnectionProperties = rejectingFilter;
  ResourceEndpoint *endpoint = open();
  ASSERT_NE(endpoint, nullptr);
  device.feedInput(0x81, {1, 2, 3});
  // The data did arrive, but the filter's refusal turns the wait into EIO. The log keeps the bytes
  // as they were before filtering.
  EXPECT_FALSE(usbAwaitEndpointInput(deviceOf(endpoint), 1, 100));
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(logged("endpoint 81 unfiltered input: 01 02 03"));
  closeResourceEndpoint(endpoint);
}

TEST_F(UsbCoreTest, AClosedInputPipeReportsItsErrorOnce) {
  plugBulk(0x1234, 0x5678);
  useRow(0x1234, 0x5678);
  ResourceEndpoint *endpoint = open();
  ASSERT_NE(endpoint, nullptr);
  UsbDevice *usb = deviceOf(endpoint);
  UsbEndpoint *input = usbGetInputEndpoint(usb, 1);
  // From here on input comes from a pipe that the test fills itself, not from the simulated
  // device.
  ASSERT_TRUE(usbMakeInputPipe(input));

  ASSERT_TRUE(usbWriteInputPipe(input, "xy", 2));
  ASSERT_TRUE(usbAwaitEndpointInput(usb, 1, 100));
  char buffer[4];
  // Takes both bytes, leaving the pipe empty, so that the error set next isn't hidden behind older
  // data.
  EXPECT_EQ(usbReadEndpointData(usb, 1, buffer, 2, 100, 100), 2);

  // Closes the pipe and stores the reason. Writers then get EIO, a wait reports ENODEV without
  // using it up, the first read takes it, and the second read finds plain EAGAIN.
  usbSetInputPipeError(input, ENODEV);
  EXPECT_FALSE(usbWriteInputPipe(input, "z", 1));
  EXPECT_EQ(errno, EIO);
  EXPECT_FALSE(usbAwaitEndpointInput(usb, 1, 100));
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(usbReadEndpointData(usb, 1, buffer, 1, 0, 0), -1);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(usbReadEndpointData(usb, 1, buffer, 1, 0, 0), -1);
  EXPECT_EQ(errno, EAGAIN);
  closeResourceEndpoint(endpoint);
}

TEST_F(UsbCoreTest, AnUnpluggedDeviceFailsItsTransfers) {
  SimulatedUsbDevice &device = plugBulk(0x1234, 0x5678);
  useRow(0x1234, 0x5678);
  ResourceEndpoint *endpoint = open();
  ASSERT_NE(endpoint, nullptr);
  device.unplug();
  EXPECT_EQ(writeEndpointData(endpoint, "a", 1), -1);
  EXPECT_EQ(errno, ENODEV);
  unsigned char byte;
  EXPECT_EQ(readEndpointData(endpoint, &byte, 1, true), -1);
  EXPECT_EQ(errno, ENODEV);
  // The endpoint still has to be closed by its owner after the device is gone.
  closeResourceEndpoint(endpoint);
  EXPECT_EQ(open(), nullptr);
}

TEST_F(UsbCoreTest, StringsAreBoundedByWhatArrived) {
  // The last three numbers are the string indexes for manufacturer, product and serial number; 0
  // means there is no such string.
  SimulatedUsbDevice &device = bus.plug(makeDeviceDescriptor({0x1234, 0x5678, 0, 0x0200, 1, 2, 0}),
                                        {makeConfigurationDescriptor(1, bulkInterface())});
  device.setString(1, "Maker");
  device.setString(2, "Display");
  useRow(0x1234, 0x5678);
  ResourceEndpoint *endpoint = open();
  ASSERT_NE(endpoint, nullptr);
  EXPECT_TRUE(logged("USB language: 409"));
  OwnedText name(getEndpointResourceName(endpoint));
  EXPECT_STREQ(name.get(), "Display");
  // The value 0302 asks for a string descriptor, type 3, with index 2. 0409 is the language found
  // before, and FF is the greatest length a descriptor can state.
  EXPECT_TRUE(logged("setup packet: Typ:80 Req:06 Val:0302 Idx:0409 Len:00FF"));

  UsbDevice *usb = deviceOf(endpoint);
  // A string whose length byte claims more than came, and a non-ASCII one.
  device.setRequestHandler(nullptr);
  device.setString(4, "\xE9");
  // The single character U+00E9 comes back as UTF-8 in two bytes.
  OwnedText accented(usbGetString(usb, 4, 1000));
  EXPECT_STREQ(accented.get(), "\xC3\xA9");
  EXPECT_EQ(usbGetString(usb, 9, 1000), nullptr);
  EXPECT_TRUE(logged("USB string read error: 9"));
  closeResourceEndpoint(endpoint);

  SimulatedUsbBus shortBus;
  SimulatedUsbDevice &terse = shortBus.plug(makeDeviceDescriptor({0x1234, 0x5678, 0, 0x0200, 1, 0, 0}),
                                            {makeConfigurationDescriptor(1, bulkInterface())});
  // Only the two-byte header, with no language code after it. That is logged, but the open still
  // succeeds.
  terse.setLanguageDescriptor({2, 3});
  captured.take();
  endpoint = open();
  ASSERT_NE(endpoint, nullptr);
  EXPECT_TRUE(logged("USB language code string too short: 2"));
  closeResourceEndpoint(endpoint);
}

TEST_F(UsbCoreTest, FailedClaimOrAlternativeLeavesNothingClaimed) {
  // Alternative 0 has an input endpoint only, while alternative 1 also has the output endpoint the
  // row needs.
  Bytes configuration = makeConfigurationDescriptor(
      1, {{0, 0, 0xFF, {{0x81, 2, 64, 0}}, {}}, {0, 1, 0xFF, {{0x81, 2, 64, 0}, {0x02, 2, 64, 0}}, {}}});
  SimulatedUsbDevice &device = bus.plug(makeDeviceDescriptor({0x1234, 0x5678}), {configuration});
  useRow(0x1234, 0x5678);
  rows[0].alternative = 1;

  device.failNext(SimulatedUsbOperation::ClaimInterface, EBUSY);
  EXPECT_EQ(open(), nullptr);
  // The claim has succeeded by the time this fails, so the open must release the interface again
  // on its way out.
  device.failNext(SimulatedUsbOperation::SetAlternative, EIO);
  EXPECT_EQ(open(), nullptr);
  EXPECT_TRUE(device.claimedInterfaces().empty());

  // Both injected failures are used up, so this succeeds only if the earlier attempts left nothing
  // behind.
  ResourceEndpoint *endpoint = open();
  ASSERT_NE(endpoint, nullptr);
  EXPECT_EQ(device.alternative(0), 1);
  closeResourceEndpoint(endpoint);
  EXPECT_EQ(device.openCount(), 0);
}

// Here another thread produces the input, so waits have to pass in real time.
class UsbCoreThreadTest : public UsbFixtureOn<RealTimeWaitFixture> {};

TEST_F(UsbCoreThreadTest, APeerThreadFeedsInputWhileTheHostWaits) {
  SimulatedUsbDevice &device = plugBulk(0x1234, 0x5678);
  useRow(0x1234, 0x5678);
  ResourceEndpoint *endpoint = open();
  ASSERT_NE(endpoint, nullptr);

  // Sends 32 transfers of one byte each, then waits up to 2 seconds for the 4-byte reply on
  // endpoint 2. Until the join below nothing may leave the test early, since destroying a running
  // std::thread ends the whole program; hence EXPECT and not ASSERT.
  std::thread peer([&] {
    for (unsigned char byte = 0; byte < 32; byte += 1) device.feedInput(0x81, {byte});
    device.awaitOutput(2, 4, 2000);
  });
  Bytes input;
  while (input.size() < 32) {
    unsigned char buffer[16];
    // The time-out keeps a stalled peer from hanging the test; the comparison after the loop then
    // fails instead.
    if (!awaitEndpointInput(endpoint, 2000)) break;
    ssize_t count = readEndpointData(endpoint, buffer, sizeof(buffer), true);
    if (count <= 0) break;
    input.insert(input.end(), buffer, buffer + count);
  }
  EXPECT_EQ(input, sequence(32));
  EXPECT_EQ(writeEndpointData(endpoint, "done", 4), 4);
  peer.join();
  EXPECT_EQ(device.takeOutput(2), (Bytes{'d', 'o', 'n', 'e'}));
  closeResourceEndpoint(endpoint);
}

// The Linux back end on a sysfs tree of the test's own.
class UsbCoreLinuxTest : public testing::Test {
 protected:
  // The roots are shared by the whole back end, so they are reset before the scratch directory
  // they point into is destroyed.
  ~UsbCoreLinuxTest() override { setLinuxUsbRoots(nullptr, nullptr); }

  // Builds the three files a device directory needs: bus and device number as decimal text, and
  // the raw descriptors. The string is made from iterators because the descriptors contain zero
  // bytes, which would cut off a C string.
  void addDevice(const std::string &name, unsigned bus, unsigned number, const Bytes &descriptors) {
    scratch.write("devices/" + name + "/busnum", std::to_string(bus) + "\n");
    scratch.write("devices/" + name + "/devnum", std::to_string(number) + "\n");
    scratch.write("devices/" + name + "/descriptors", std::string(descriptors.begin(), descriptors.end()));
  }

  // Returning false tells the search to go on, so each device is visited and the search itself
  // ends with null.
  static bool count(UsbDevice *device, void *data) {
    static_cast<std::vector<std::string> *>(data)->push_back(std::to_string(device->deviceDescriptor.idVendor));
    return false;
  }

  ScratchDirectory scratch;
  CapturedStderr captured;
};

TEST_F(UsbCoreLinuxTest, EnumeratesDevicesAndNamesTheDeviceFileItCannotOpen) {
  Bytes descriptors = makeDeviceDescriptor({0x1234, 0x5678});
  Bytes configuration = makeConfigurationDescriptor(1, bulkInterface());
  // The descriptors file holds the device descriptor with its configurations directly behind it.
  descriptors.insert(descriptors.end(), configuration.begin(), configuration.end());
  addDevice("1-1", 1, 2, descriptors);
  addDevice("usb1", 1, 1, makeDeviceDescriptor({0x1D6B, 0x0002}));
  // Interface directories lie beside the device directories but have no bus number or descriptors,
  // so this one must not be counted.
  scratch.write("devices/1-1:1.0/bInterfaceNumber", "00\n");
  setLinuxUsbRoots(scratch.file("devices").c_str(), scratch.file("dev").c_str());

  std::vector<std::string> found;
  EXPECT_EQ(linuxUsbOperations.usbSearchDevices(count, &found), nullptr);
  EXPECT_EQ(found, (std::vector<std::string>{std::to_string(0x1234), std::to_string(0x1D6B)}));

  // No count is passed along with the rows, so the second one stays zeroed to end the list.
  UsbChannelSpec rows[2] = {};
  rows[0] = {0x1234, 0x5678, 0, 1, 0, 0, 1, 2, 0, nullptr, nullptr};
  ResourceDescriptor descriptor;
  initializeResourceDescriptor(&descriptor);
  descriptor.usb.channelDefinitions = rows;
  UsbPlatformScope linux(linuxUsbOperations);
  EXPECT_EQ(openResourceEndpoint("usb:", &descriptor), nullptr);
  // Bus 1 and device 2 become "001/002", each padded to three digits. No dev directory was
  // created, so the device found in sysfs can't be opened.
  EXPECT_NE(captured.text().find("cannot open USB device: " + scratch.file("dev") + "/001/002: No such file"),
            std::string::npos)
      << captured.text();
}

TEST_F(UsbCoreLinuxTest, AMissingOrEmptyTreeFindsNothing) {
  setLinuxUsbRoots(scratch.file("absent").c_str(), nullptr);
  std::vector<std::string> found;
  EXPECT_EQ(linuxUsbOperations.usbSearchDevices(count, &found), nullptr);
  mkdir(scratch.file("empty").c_str(), 0700);
  setLinuxUsbRoots(scratch.file("empty").c_str(), nullptr);
  EXPECT_EQ(linuxUsbOperations.usbSearchDevices(count, &found), nullptr);
  EXPECT_TRUE(found.empty());
  // Having no USB tree is treated as having no devices, so it must not print a warning either.
  EXPECT_EQ(captured.text(), "");
}

}  // namespace
