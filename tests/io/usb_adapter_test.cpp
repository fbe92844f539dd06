/*
 * Checks the USB serial adapter drivers by the control requests they send to simulated chips. A
 * test plugs a chip into a simulated bus, opens an endpoint on it with openChip, and then changes
 * line settings either through reconfigureEndpoint or by calling a driver's operations directly.
 * The chip logs each setup packet and decodes it into a line state, so both the exact bytes and
 * their effect can be compared. Opening prepares the channel and already sends packets, so tests
 * that compare a whole log or its first entry clear it after the open.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "io/usb/usb_serial.h"
#include "tests/io/usb_fixture.h"

namespace {

class UsbAdapterTest : public UsbFixture {
 protected:
  UsbAdapterTest() { initializeSerialParameters(&parameters); }

  // Opens the chip's data interface with BAUD 8N1 applied at preparation.
  ResourceEndpoint *openChip(SimulatedSerialChip &chip, uint16_t vendor, uint16_t product) {
    // The CDC chip has its data endpoints on interface 1, while the others use interface 0. The
    // CP2110 row names output endpoint 0, meaning none.
    bool cdc = std::string(chip.chipName()) == "CDC_ACM";
    bool cp2110 = std::string(chip.chipName()) == "CP2110";
    useRow(vendor, product, 1, cp2110 ? 0 : 2);
    rows[0].interface = cdc ? 1 : 0;
    // The row keeps a pointer to the fixture's parameters, so a test that wants other settings at
    // preparation must assign them before calling openChip.
    rows[0].serial = &parameters;
    return open();
  }

  SerialParameters parameters;
};

// Mind the order: stop bits come before parity, as in the drivers' setDataFormat. All values are
// passed on unchecked, so that tests can build settings a chip must refuse.
SerialParameters line(unsigned baud, unsigned dataBits = 8, unsigned stopBits = 1, unsigned parity = SERIAL_PARITY_NONE,
                      unsigned flow = SERIAL_FLOW_NONE) {
  return {baud, dataBits, stopBits, parity, flow};
}

TEST(UsbAdapterTable, FindsByVendorAndProductOrTheCommunicationsClass) {
  EXPECT_EQ(usbSerialAdapterCount, 27u);
  // A null name means that no adapter may be found. The two last rows pair a known vendor with an
  // unlisted product, so a match on the vendor alone would fail here.
  const struct {
    uint16_t vendor, product;
    const char *name;
    bool generic;
  } cases[] = {
      {0x0403, 0x6001, "FTDI_FT8U232AM", true}, {0x0403, 0xFE77, "FTDI_FT232BM", false},
      {0x0904, 0x3000, "FTDI_FT232BM", false},  {0x0921, 0x1200, "Belkin", false},
      {0x10C4, 0xEA60, "CP2101", true},         {0x10C4, 0xEA80, "CP2110", true},
      {0x0403, 0x1234, nullptr, false},         {0x10C4, 0x0000, nullptr, false},
  };
  for (const auto &c : cases) {
    // Zeroed so that the device class stays 0; otherwise the communications class rule could find
    // an adapter for the unlisted ids.
    UsbDeviceDescriptor descriptor{};
    descriptor.idVendor = c.vendor;
    descriptor.idProduct = c.product;
    const UsbSerialAdapter *adapter = usbFindSerialAdapter(&descriptor);
    if (!c.name) {
      EXPECT_EQ(adapter, nullptr) << std::hex << c.vendor << ":" << c.product;
      continue;
    }
    ASSERT_NE(adapter, nullptr) << c.name;
    EXPECT_STREQ(adapter->operations->name, c.name);
    EXPECT_EQ((adapter->flags & USB_SERIAL_ADAPTER_GENERIC_CHIP) != 0, c.generic) << c.name;
  }
}

TEST_F(UsbAdapterTest, AnUnknownDeviceGetsCdcAcmOnlyAsACommunicationsClassDevice) {
  bus.plug(makeSimulatedSerialDevice(0x0403, 0x1234));
  useRow(0x0403, 0x1234);
  // The row carries no serial parameters, so the open succeeds without a driver. The lack of one
  // shows only when settings are to be changed, as ENOSYS.
  ResourceEndpoint *endpoint = open();
  ASSERT_NE(endpoint, nullptr);
  EXPECT_EQ(usbGetSerialOperations(deviceOf(endpoint)), nullptr);
  SerialParameters settings = line(9600);
  EXPECT_FALSE(reconfigureEndpoint(endpoint, &settings));
  EXPECT_EQ(errno, ENOSYS);
  EXPECT_TRUE(logged("no serial operations: vendor=0403 product=1234"));
  closeResourceEndpoint(endpoint);

  SimulatedUsbBus cdcBus;
  // The same unlisted ids, but with device class 2, which is the USB class for communications
  // devices. That alone is enough to select the CDC ACM driver.
  SimulatedSerialChip &chip = cdcBus.plug(makeSimulatedSerialDevice(0x0403, 0x1234, 0x02));
  endpoint = openChip(chip, 0x0403, 0x1234);
  ASSERT_NE(endpoint, nullptr) << captured.text();
  EXPECT_STREQ(usbGetSerialOperations(deviceOf(endpoint))->name, "CDC_ACM");
  closeResourceEndpoint(endpoint);
}

// What each chip is sent when the line is set to 9600 8N1 without flow control.
TEST_F(UsbAdapterTest, EachChipGetsItsOwnSetupPackets) {
  // The same setting in five encodings. FTDI divides 3000000 by the baud: 312.5 becomes 0x138 with
  // the half coded as 0x4000. Belkin sends 230400/9600 = 24 and data bits less 5. The CP2101 takes
  // 9600 as little-endian 80 25 00 00 and reads each setting back, its divisor being 3686400/9600
  // = 384, or 0x0180. CDC ACM packs everything into one 7-byte line coding, and the CP2110 into
  // one report with the baud in big-endian order.
  const struct {
    uint16_t vendor, product;
    uint8_t deviceClass;
    std::vector<SimulatedSetup> packets;
  } cases[] = {
      {0x0403,
       0xFE70,
       0,
       {setupPacket(0x40, 3, 0x4138, 0, 0), setupPacket(0x40, 4, 0x0008, 0, 0), setupPacket(0x40, 2, 0, 0, 0)}},
      {0x0921,
       0x1200,
       0,
       {setupPacket(0x40, 0, 24, 0, 0), setupPacket(0x40, 2, 3, 0, 0), setupPacket(0x40, 1, 0, 0, 0),
        setupPacket(0x40, 3, 0, 0, 0), setupPacket(0x40, 16, 0, 0, 0)}},
      {0x10C4,
       0xEA60,
       0,
       {setupPacket(0x41, 0x1E, 0, 0, 4, {0x80, 0x25, 0, 0}), setupPacket(0xC1, 0x1D, 0, 0, 4, {0x80, 0x25, 0, 0}),
        setupPacket(0xC1, 0x02, 0, 0, 2, {0x80, 0x01}), setupPacket(0x41, 0x03, 0x0800, 0, 0),
        setupPacket(0xC1, 0x04, 0, 0, 2, {0x00, 0x08}),
        // The line was set once already when the channel was prepared.
        setupPacket(0xC1, 0x14, 0, 0, 16, {1, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        setupPacket(0x41, 0x13, 0, 0, 16, {1, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        setupPacket(0xC1, 0x14, 0, 0, 16, {1, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}},
      {0x1234, 0x0001, 2, {setupPacket(0x21, 0x20, 0, 0, 7, {0x80, 0x25, 0, 0, 0, 0, 8})}},
      {0x10C4, 0xEA80, 0, {setupPacket(0x21, 9, 0x0250, 0, 9, {0x50, 0, 0, 0x25, 0x80, 0, 0, 3, 0})}},
  };
  for (const auto &c : cases) {
    SimulatedUsbBus caseBus;
    SimulatedSerialChip &chip = caseBus.plug(makeSimulatedSerialDevice(c.vendor, c.product, c.deviceClass));
    ResourceEndpoint *endpoint = openChip(chip, c.vendor, c.product);
    ASSERT_NE(endpoint, nullptr) << chip.chipName() << ": " << captured.text();
    // The same line was set up during the open; without this the log would hold those packets as
    // well and never equal the expected list.
    chip.clearSetupLog();
    SerialParameters settings = line(9600);
    EXPECT_TRUE(reconfigureEndpoint(endpoint, &settings)) << chip.chipName() << ": " << captured.text();
    EXPECT_EQ(chip.setupLog(), c.packets) << chip.chipName();
    // The packets were compared byte for byte above; this asks whether the simulated chip
    // understands them as the line that was asked for.
    SimulatedLine state = chip.line();
    EXPECT_EQ(state.baud, 9600u) << chip.chipName();
    EXPECT_EQ(state.dataBits, 8u) << chip.chipName();
    EXPECT_EQ(state.stopBits, 1u) << chip.chipName();
    EXPECT_EQ(state.parity, unsigned(SERIAL_PARITY_NONE)) << chip.chipName();
    closeResourceEndpoint(endpoint);
  }
}

TEST_F(UsbAdapterTest, ChipsEnableThemselvesWhenTheChannelIsPrepared) {
  // The packet named first may stand anywhere in the log, since the search below ignores position.
  // The log is deliberately not cleared after the open, because the open is what sends it.
  const struct {
    uint16_t vendor, product;
    uint8_t deviceClass;
    SimulatedSetup first;
  } cases[] = {
      {0x10C4, 0xEA60, 0, setupPacket(0x41, 0x00, 0, 0, 0)},
      {0x1234, 0x0001, 2, setupPacket(0x21, 0x22, 1, 0, 0)},
      {0x10C4, 0xEA80, 0, setupPacket(0x21, 9, 0x0241, 0, 2, {0x41, 1})},
  };
  for (const auto &c : cases) {
    SimulatedUsbBus caseBus;
    SimulatedSerialChip &chip = caseBus.plug(makeSimulatedSerialDevice(c.vendor, c.product, c.deviceClass));
    ResourceEndpoint *endpoint = openChip(chip, c.vendor, c.product);
    ASSERT_NE(endpoint, nullptr) << chip.chipName();
    std::vector<SimulatedSetup> log = chip.setupLog();
    EXPECT_NE(std::find(log.begin(), log.end(), c.first), log.end()) << chip.chipName();
    EXPECT_TRUE(chip.line().enabled) << chip.chipName();
    closeResourceEndpoint(endpoint);
  }
}

// Divisor words and the values each chip refuses.
TEST_F(UsbAdapterTest, LineSettingsAreTranslatedOrRefused) {
  // FTDI's 3000000 is divisor 1, which the chip codes as 0. At 183 baud the divisor would be
  // 16393, more than the 14 bits that hold at most 16383. Belkin and CP2101 refuse 100000 because
  // their base rates don't divide evenly by it: 230400/100000 = 2.304. 115200 is 0x1C200, sent low
  // byte first as 00 C2 01 00. The CP2110 takes stop bits value 3 with 5 data bits but not with 8.
  const struct {
    uint16_t vendor, product;
    SerialParameters settings;
    const char *warning;  // null: accepted
    SimulatedSetup first;
  } cases[] = {
      {0x0403, 0xFE70, line(3000000), nullptr, setupPacket(0x40, 3, 0, 0, 0)},
      {0x0403, 0x6001, line(9600), nullptr, setupPacket(0x40, 3, 0x4138, 0, 0)},
      {0x0403, 0x6001, line(3000000), nullptr, setupPacket(0x40, 3, 0, 0, 0)},
      {0x0403, 0x6001, line(0), "unsupported FTDI FT8U232AM baud: 0", {}},
      {0x0403, 0xFE70, line(183), "unsupported FTDI FT232BM baud: 183", {}},
      {0x0403, 0xFE70, line(3000001), "unsupported FTDI FT232BM baud: 3000001", {}},
      {0x0403, 0xFE70, line(9600, 9, 3, 7), "unsupported FTDI stop bits: 3", {}},
      {0x0921, 0x1200, line(100000), "unsupported Belkin baud: 100000", {}},
      {0x0921, 0x1200, line(0), "unsupported Belkin baud: 0", {}},
      {0x0921, 0x1200, line(9600, 4), "unsupported Belkin data bits: 4", {}},
      {0x10C4, 0xEA60, line(115200), nullptr, setupPacket(0x41, 0x1E, 0, 0, 4, {0x00, 0xC2, 0x01, 0x00})},
      {0x10C4, 0xEA60, line(100000), "unsupported CP2101 baud: 100000", {}},
      {0x10C4, 0xEA60, line(0), "unsupported CP2101 baud: 0", {}},
      {0x10C4, 0xEA60, line(9600, 9, 4, 7), "unsupported CP2101 stop bits: 4", {}},
      {0x10C4, 0xEA80, line(9600, 8, 2), nullptr,
       setupPacket(0x21, 9, 0x0250, 0, 9, {0x50, 0, 0, 0x25, 0x80, 0, 0, 3, 1})},
      {0x10C4, 0xEA80, line(9600, 5, 3), nullptr,
       setupPacket(0x21, 9, 0x0250, 0, 9, {0x50, 0, 0, 0x25, 0x80, 0, 0, 0, 1})},
      {0x10C4, 0xEA80, line(9600, 8, 3), "unsupported CP2110 stop bits: 3", {}},
      {0x10C4, 0xEA80, line(200), "unsupported CP2110 baud: 200", {}},
      {0x10C4, 0xEA80, line(9600, 8, 1, 4, 0x01), "unsupported CP2110 flow control: 1", {}},
  };
  for (const auto &c : cases) {
    SimulatedUsbBus caseBus;
    SimulatedSerialChip &chip = caseBus.plug(makeSimulatedSerialDevice(c.vendor, c.product));
    ResourceEndpoint *endpoint = openChip(chip, c.vendor, c.product);
    ASSERT_NE(endpoint, nullptr) << chip.chipName();
    chip.clearSetupLog();
    // Drops the text logged by the open, and the next line clears errno, so that the warning and
    // the error code checked below can only come from this reconfiguration.
    captured.take();
    errno = 0;
    bool accepted = reconfigureEndpoint(endpoint, &c.settings);
    std::string label = std::string(chip.chipName()) + " at " + std::to_string(c.settings.baud);
    if (c.warning) {
      EXPECT_FALSE(accepted) << label;
      EXPECT_EQ(errno, EINVAL) << label;
      EXPECT_TRUE(logged(c.warning)) << label << ": " << captured.text();
      // A refused baud must leave the chip untouched. For the other refusals the log isn't
      // checked, since the baud is set first and its packets may already have gone out.
      if (std::strstr(c.warning, "baud")) {
        EXPECT_TRUE(chip.setupLog().empty()) << label;
      }
    } else {
      EXPECT_TRUE(accepted) << label << ": " << captured.text();
      ASSERT_FALSE(chip.setupLog().empty()) << label;
      // Just the first packet is compared; the complete sequences are covered by the setup packet
      // test above.
      EXPECT_EQ(chip.setupLog()[0], c.first) << label;
    }
    closeResourceEndpoint(endpoint);
  }
}

TEST_F(UsbAdapterTest, FtdiDataFormatReportsEveryBadValueBeforeRefusing) {
  SimulatedSerialChip &chip = bus.plug(makeSimulatedSerialDevice(0x0403, 0xFE70));
  ResourceEndpoint *endpoint = openChip(chip, 0x0403, 0xFE70);
  ASSERT_NE(endpoint, nullptr);
  // The order is data bits, stop bits, parity. 300 doesn't fit in a byte and would become 44 if it
  // were narrowed, so the message also shows that the full value is tested.
  EXPECT_FALSE(usbSerialOperations_FTDI_FT232BM.setDataFormat(deviceOf(endpoint), 300, 3, 9));
  EXPECT_TRUE(logged("unsupported FTDI data bits: 300"));
  EXPECT_TRUE(logged("unsupported FTDI parity: 9"));
  EXPECT_TRUE(logged("unsupported FTDI stop bits: 3"));

  // Hardware flow holds no complete pair: nothing is enabled and the bits are reported.
  chip.clearSetupLog();
  EXPECT_TRUE(usbSerialOperations_FTDI_FT232BM.setFlowControl(deviceOf(endpoint), SERIAL_FLOW_HARDWARE));
  EXPECT_TRUE(logged("unsupported FTDI flow control: 0A"));
  // 0x11 holds both software flow bits and so makes a complete pair. The packet's value 0x1311
  // carries the stop character 0x13 in the high byte and the start character 0x11 in the low one.
  EXPECT_TRUE(usbSerialOperations_FTDI_FT232BM.setFlowControl(deviceOf(endpoint), 0x11));
  EXPECT_TRUE(usbSerialOperations_FTDI_FT232BM.setDtrState(deviceOf(endpoint), 1));
  EXPECT_FALSE(usbSerialOperations_FTDI_FT232BM.setRtsState(deviceOf(endpoint), 2));
  EXPECT_TRUE(logged("Unsupported FTDI RTS state: 2"));
  // Three packets for four calls: the refused RTS state sends nothing. In 0x0101 the high byte
  // selects the DTR line and the low byte gives its state.
  std::vector<SimulatedSetup> expected = {setupPacket(0x40, 2, 0, 0, 0), setupPacket(0x40, 2, 0x1311, 0x400, 0),
                                          setupPacket(0x40, 1, 0x0101, 0, 0)};
  EXPECT_EQ(chip.setupLog(), expected);
  closeResourceEndpoint(endpoint);
}

TEST_F(UsbAdapterTest, Cp2101ReadBackMismatchesFailTheSetting) {
  SimulatedSerialChip &chip = bus.plug(makeSimulatedSerialDevice(0x10C4, 0xEA60));
  ResourceEndpoint *endpoint = openChip(chip, 0x10C4, 0xEA60);
  ASSERT_NE(endpoint, nullptr);
  UsbDevice *device = deviceOf(endpoint);

  // A wrong baud read-back falls back to the divisor, which verifies this time.
  corruptCp2101Property(chip, 0x1D, {0, 0, 0, 0});
  chip.clearSetupLog();
  // 115200 is sent as a number first. The corrupted read-back returns 0, so the driver falls back
  // to the divisor, 3686400/115200 = 32, and the call still succeeds.
  EXPECT_TRUE(usbSerialOperations_CP2101.setBaud(device, 115200)) << captured.text();
  EXPECT_TRUE(logged("unexpected CP2101 baud rate value: Expected:115200 Actual:0"));
  EXPECT_TRUE(logged("setting CP2101 baud divisor: 32"));
  std::vector<SimulatedSetup> log = chip.setupLog();
  EXPECT_NE(std::find(log.begin(), log.end(), setupPacket(0x41, 0x01, 32, 0, 0)), log.end());

  // Line control is a two-byte property. A single byte coming back is reported by its size and
  // fails the setting with EINVAL.
  corruptCp2101Property(chip, 0x04, {0x00});
  EXPECT_FALSE(usbSerialOperations_CP2101.setDataFormat(device, 7, 1, SERIAL_PARITY_EVEN));
  EXPECT_TRUE(logged("unexpected CP2101 line control size: 1"));
  EXPECT_EQ(errno, EINVAL);

  // Sixteen bytes of 0xFF can't equal the wanted flow settings, so the driver must not take its
  // shortcut of leaving an unchanged setting alone.
  corruptCp2101Property(chip, 0x14, Bytes(16, 0xFF));
  captured.take();
  EXPECT_TRUE(usbSerialOperations_CP2101.setFlowControl(device, 0x02 | 0x08));
  EXPECT_FALSE(logged("CP2101 flow control unchanged"));

  EXPECT_FALSE(usbSerialOperations_CP2101.setFlowControl(device, 0x40));
  EXPECT_TRUE(logged("unsupported CP2101 flow control: 40"));

  // The next control transfer fails. setFlowControl begins by reading the present state, so it
  // reports a failed get.
  chip.failNext(SimulatedUsbOperation::Control, EPIPE);
  EXPECT_FALSE(usbSerialOperations_CP2101.setFlowControl(device, 0));
  EXPECT_TRUE(logged("unable to get CP2101 flow control"));

  // setDataFormat writes before it reads back, so the same injected failure appears here as a
  // failed set.
  chip.failNext(SimulatedUsbOperation::Control, EPIPE);
  EXPECT_FALSE(usbSerialOperations_CP2101.setDataFormat(device, 8, 1, SERIAL_PARITY_NONE));
  EXPECT_TRUE(logged("unable to set CP2101 line control: Broken pipe"));

  // Opposite states show that each call changes its own line and leaves the other as it was.
  EXPECT_TRUE(usbSerialOperations_CP2101.setDtrState(device, 1));
  EXPECT_TRUE(usbSerialOperations_CP2101.setRtsState(device, 0));
  EXPECT_EQ(chip.line().dtr, 1);
  EXPECT_EQ(chip.line().rts, 0);
  closeResourceEndpoint(endpoint);
}

// A display's bytes pass unchanged both ways through every chip's framing.
TEST_F(UsbAdapterTest, APeerSpeaksThroughAnyChip) {
  const struct {
    uint16_t vendor, product;
    uint8_t deviceClass;
  } cases[] = {{0x0403, 0x6001, 0}, {0x0403, 0xFE70, 0}, {0x0921, 0x1200, 0},
               {0x10C4, 0xEA60, 0}, {0x1234, 0x0001, 2}, {0x10C4, 0xEA80, 0}};
  // 150 bytes are more than one 64-byte packet, so framing at packet borders is exercised. As 7
  // has no factor in common with 256, the values are all different, and a lost, repeated or
  // swapped byte shows.
  Bytes display;
  for (int index = 0; index < 150; index += 1) display.push_back(uint8_t(index * 7));
  for (const auto &c : cases) {
    SimulatedUsbBus caseBus;
    SimulatedSerialChip &chip = caseBus.plug(makeSimulatedSerialDevice(c.vendor, c.product, c.deviceClass));
    // Has to come before openChip, which hands the driver a pointer to these parameters.
    parameters = line(19200);
    ResourceEndpoint *endpoint = openChip(chip, c.vendor, c.product);
    ASSERT_NE(endpoint, nullptr) << chip.chipName() << ": " << captured.text();
    EXPECT_EQ(chip.line().baud, 19200u) << chip.chipName();
    // An 8N1 character takes 10 bits on the line, so 19200 baud moves 1920 bytes a second.
    EXPECT_EQ(getEndpointBytesPerSecond(endpoint), 1920u);

    chip.sendToHost(display);
    Bytes received;
    // Input may arrive in pieces of any size, so it is collected until complete. A time-out or
    // read error ends the loop, and the comparison below then shows how much came.
    while (received.size() < display.size()) {
      unsigned char buffer[64];
      if (!awaitEndpointInput(endpoint, 200)) break;
      ssize_t count = readEndpointData(endpoint, buffer, sizeof(buffer), true);
      if (count <= 0) break;
      received.insert(received.end(), buffer, buffer + count);
    }
    EXPECT_EQ(received, display) << chip.chipName();

    EXPECT_EQ(writeEndpointData(endpoint, display.data(), display.size()), ssize_t(display.size())) << chip.chipName();
    EXPECT_EQ(chip.receiveFromHost(), display) << chip.chipName();
    closeResourceEndpoint(endpoint);
  }
}

}  // namespace
