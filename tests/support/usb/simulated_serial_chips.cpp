// Models of the USB-serial chips: each answers its own requests, keeps the
// line settings it was given and frames data as the chip does.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/serial/serial_parameters.h"
#include "io/usb/usb_serial.h"
#include "tests/support/usb/simulated_usb.h"

namespace {

// Widening each byte before its shift keeps a top byte of 0x80 or more out of an int's sign bit.
// The bytes 80 25 00 00 give 0x2580, or 9600.
uint32_t littleEndian32(const unsigned char *bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Bits 5 and 6 of the request type hold its kind, and bit 7, tested by isIn, is set when the
// device answers with data.
bool isVendor(const SimulatedSetup &setup) { return (setup.requestType() & 0x60) == UsbControlType_Vendor; }
bool isClass(const SimulatedSetup &setup) { return (setup.requestType() & 0x60) == UsbControlType_Class; }
bool isIn(const SimulatedSetup &setup) { return setup.requestType() & 0x80; }

ssize_t stall() {
  errno = EPIPE;
  return -1;
}

// The addresses and the packet size of 64 agree with the defaults of inputAddress, outputNumber
// and inputPacketSize in SimulatedSerialChip; change them together.
std::vector<SimulatedInterfaceSpec> dataInterface(uint8_t number, uint8_t interfaceClass) {
  return {{number, 0, interfaceClass, {{0x81, 2, 64, 0}, {0x02, 2, 64, 0}}, {}}};
}

// String indexes 1 and 2 are the ones makeSimulatedSerialDevice fills in once the chip exists.
Bytes standardDevice(uint16_t vendor, uint16_t product, uint8_t deviceClass) {
  SimulatedDeviceIdentity identity{vendor, product, deviceClass};
  identity.iManufacturer = 1;
  identity.iProduct = 2;
  return makeDeviceDescriptor(identity);
}

// Has no handleRequest of its own, so vendor and class requests get the base device's answer and
// line_ keeps its defaults.
class PlainChip : public SimulatedSerialChip {
 public:
  PlainChip(uint16_t vendor, uint16_t product, uint8_t deviceClass)
      : SimulatedSerialChip(standardDevice(vendor, product, deviceClass),
                            {makeConfigurationDescriptor(1, dataInterface(0, 0xFF))}) {}
  const char *chipName() const override { return "plain"; }
};

// The name is both what chipName reports and what selects the divisor coding in decodeBaud. Only
// the pointer is kept, so the string must outlive the chip.
class FtdiChip : public SimulatedSerialChip {
 public:
  FtdiChip(uint16_t vendor, uint16_t product, const char *name, bool statusBytes)
      : SimulatedSerialChip(standardDevice(vendor, product, 0),
                            {makeConfigurationDescriptor(1, dataInterface(0, 0xFF))}),
        name_(name),
        statusBytes_(statusBytes) {}

  const char *chipName() const override { return name_; }

  void sendToHost(const Bytes &bytes) override {
    if (!statusBytes_) return SimulatedSerialChip::sendToHost(bytes);
    // Every chunk leads with the modem and line status bytes.
    size_t room = inputPacketSize - 2;
    // With 64-byte packets room is 62, so 100 bytes become transfers of 64 and 40 bytes, carrying
    // 62 and 38. Empty input feeds nothing, not even the two status bytes.
    for (size_t offset = 0; offset < bytes.size(); offset += room) {
      Bytes transfer = {0x01, 0x60};
      size_t count = std::min(room, bytes.size() - offset);
      transfer.insert(transfer.end(), bytes.begin() + ptrdiff_t(offset), bytes.begin() + ptrdiff_t(offset + count));
      feedInput(inputAddress, transfer);
    }
  }

 protected:
  ssize_t handleRequest(const SimulatedSetup &setup, unsigned char *) override {
    if (!isVendor(setup) || isIn(setup)) return stall();
    // The mutex is not recursive, so handleRequest must be called without holding it. The same
    // goes for the other models.
    std::lock_guard<std::mutex> lock(mutex_);
    uint16_t value = setup.value();
    switch (setup.request()) {
      case 1:
        // The high byte says which lines to change and the low byte how: 0x0101 raises DTR and
        // leaves RTS alone, 0x0200 drops RTS and leaves DTR alone.
        if (value & 0x100) line_.dtr = value & 1;
        if (value & 0x200) line_.rts = (value >> 1) & 1;
        break;
      case 2:
        // The modes come in index, not value, and they add up: 0x300 gives 0x66, and 0 turns flow
        // control off.
        line_.flowControl = 0;
        if (setup.index() & 0x100) line_.flowControl |= 0x22;
        if (setup.index() & 0x200) line_.flowControl |= 0x44;
        if (setup.index() & 0x400) line_.flowControl |= 0x11;
        break;
      case 3:
        // The divisor word is wider than value, so its upper bits travel in index.
        line_.baud = decodeBaud(uint32_t(value) | uint32_t(setup.index()) << 16);
        break;
      case 4:
        // Data bits are in the low byte, parity in bits 8 to 10 and stop bits in bit 12. For
        // example, 0x0208 is 8 data bits, even parity and 1 stop bit.
        line_.dataBits = value & 0xFF;
        switch ((value >> 8) & 0x07) {
          case 0:
            line_.parity = SERIAL_PARITY_NONE;
            break;
          case 1:
            line_.parity = SERIAL_PARITY_ODD;
            break;
          case 2:
            line_.parity = SERIAL_PARITY_EVEN;
            break;
          case 3:
            line_.parity = SERIAL_PARITY_MARK;
            break;
          default:
            line_.parity = SERIAL_PARITY_SPACE;
            break;
        }
        line_.stopBits = (value & 0x1000) ? 2 : 1;
        break;
      // Other vendor requests succeed without changing a setting, but still mark the line enabled
      // below.
      default:
        break;
    }
    line_.enabled = true;
    return 0;
  }

 private:
  // Turns the host's divisor word back into a rate. For FTDI_SIO the word is an index into a
  // table. For the others its low 14 bits are the whole divisor of 3 MHz and the bits above are a
  // code for the eighths: 0x4138 is 312 and code 1 (4 eighths), so 312 * 8 + 4 = 2500 and 24000000
  // / 2500 = 9600.
  unsigned decodeBaud(uint32_t word) const {
    if (std::strcmp(name_, "FTDI_SIO") == 0) {
      static const unsigned rates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
      return word < 10 ? rates[word] : 0;
    }
    // Word 0 would otherwise give a zero divisor. Word 1 is special only for FTDI_FT232BM;
    // elsewhere the general rule makes it 3000000.
    if (word == 0) return 3000000;
    if (word == 1 && std::strcmp(name_, "FTDI_FT232BM") == 0) return 2000000;
    unsigned eighths;
    if (std::strcmp(name_, "FTDI_FT232BM") == 0) {
      // The codes do not follow the size of the fraction: code 2 is two eighths but code 3 is one.
      // The third code bit is bit 16 of the word, which arrives in index.
      static const unsigned fromCode[] = {0, 4, 2, 1, 3, 5, 6, 7};
      eighths = fromCode[(word >> 14) & 7];
    } else {
      static const unsigned fromCode[] = {0, 4, 2, 1};
      eighths = fromCode[(word >> 14) & 3];
    }
    unsigned divisor = (word & 0x3FFF) << 3 | eighths;
    // Word 0 has already returned, but a word with only higher bits set, such as 0x20000, still
    // comes to a zero divisor here.
    return divisor ? 24000000 / divisor : 0;
  }

  const char *name_;
  bool statusBytes_;
};

// Each setting has its own request and is carried in value. Unlike FtdiChip, an unknown request
// stalls and leaves line_ as it was, enabled included.
class BelkinChip : public SimulatedSerialChip {
 public:
  BelkinChip(uint16_t vendor, uint16_t product)
      : SimulatedSerialChip(standardDevice(vendor, product, 0),
                            {makeConfigurationDescriptor(1, dataInterface(0, 0xFF))}) {}
  const char *chipName() const override { return "Belkin"; }

 protected:
  ssize_t handleRequest(const SimulatedSetup &setup, unsigned char *) override {
    if (!isVendor(setup) || isIn(setup)) return stall();
    std::lock_guard<std::mutex> lock(mutex_);
    uint16_t value = setup.value();
    static const unsigned parities[] = {SERIAL_PARITY_NONE, SERIAL_PARITY_EVEN, SERIAL_PARITY_ODD, SERIAL_PARITY_MARK,
                                        SERIAL_PARITY_SPACE};
    switch (setup.request()) {
      case 0:
        // The value is a divisor of 230400, so 24 means 9600. Zero is recorded as rate 0 instead
        // of being divided by.
        line_.baud = value ? 230400 / value : 0;
        break;
      case 1:
        line_.stopBits = value ? 2 : 1;
        break;
      case 2:
        line_.dataBits = value + 5u;
        break;
      case 3:
        // Must come before the lookup, as the table has five entries.
        if (value > 4) return stall();
        line_.parity = parities[value];
        break;
      case 10:
        line_.dtr = value;
        break;
      case 11:
        line_.rts = value;
        break;
      case 16:
        line_.flowControl = value;
        break;
      default:
        return stall();
    }
    line_.enabled = true;
    return 0;
  }
};

// A register file: each setting is kept and read back as written.
class Cp2101Chip : public SimulatedSerialChip {
 public:
  Cp2101Chip(uint16_t vendor, uint16_t product)
      : SimulatedSerialChip(standardDevice(vendor, product, 0),
                            {makeConfigurationDescriptor(1, dataInterface(0, 0xFF))}) {
    // Sized at once so that a read before the first write already answers 16 bytes.
    flowControl_.assign(16, 0);
  }
  const char *chipName() const override { return "CP2101"; }

  // Replaces one answer only: the read that uses it erases it, and the next one sees the real
  // register. The key is the number of the read request, so the baud rate is 0x1D, not 0x1E.
  void corrupt(uint8_t property, Bytes answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    corrupted_[property] = std::move(answer);
  }

 protected:
  ssize_t handleRequest(const SimulatedSetup &setup, unsigned char *buffer) override {
    if (!isVendor(setup) || (setup.requestType() & 0x1F) != UsbControlRecipient_Interface) return stall();
    std::lock_guard<std::mutex> lock(mutex_);
    uint16_t value = setup.value();

    if (isIn(setup)) {
      Bytes answer;
      auto corrupted = corrupted_.find(setup.request());
      // Looked up before the registers, so a planted answer also serves a property that would
      // otherwise stall.
      if (corrupted != corrupted_.end()) {
        answer = corrupted->second;
        corrupted_.erase(corrupted);
      } else {
        switch (setup.request()) {
          case 0x02:
            answer = {uint8_t(divisor_), uint8_t(divisor_ >> 8)};
            break;
          case 0x04:
            answer = {uint8_t(lineControl_), uint8_t(lineControl_ >> 8)};
            break;
          case 0x14:
            answer = flowControl_;
            break;
          case 0x1D:
            answer = {uint8_t(line_.baud), uint8_t(line_.baud >> 8), uint8_t(line_.baud >> 16),
                      uint8_t(line_.baud >> 24)};
            break;
          default:
            return stall();
        }
      }
      // A host asking for less than the register holds gets its first bytes; a short planted
      // answer is returned short. The copy is skipped for an empty answer, whose data pointer may
      // be null.
      size_t count = std::min<size_t>(answer.size(), setup.length());
      if (count) std::memcpy(buffer, answer.data(), count);
      return ssize_t(count);
    }

    switch (setup.request()) {
      case 0x00:
        line_.enabled = value == 1;
        break;
      case 0x01:
        // Refusing zero keeps the former rate and avoids the division by zero below.
        if (!value) return stall();
        divisor_ = value;
        // A divisor of 384 gives 9600. The rate is also what request 0x1D reads back, so both
        // registers describe the same speed.
        line_.baud = 3686400 / value;
        break;
      case 0x03: {
        // The raw word is kept for read-back by 0x04. Data bits are its high byte, parity bits 4
        // to 7 and stop bits the low four: 0x0822 is 8 data bits, even parity and 2 stop bits.
        lineControl_ = value;
        line_.dataBits = value >> 8;
        static const unsigned parities[] = {SERIAL_PARITY_NONE, SERIAL_PARITY_ODD, SERIAL_PARITY_EVEN,
                                            SERIAL_PARITY_MARK, SERIAL_PARITY_SPACE};
        unsigned parity = (value >> 4) & 0x0F;
        // An unknown parity code is recorded as it came, while an unknown stop code below becomes
        // 0; neither stalls.
        line_.parity = parity < 5 ? parities[parity] : parity;
        static const unsigned stops[] = {1, 3, 2};
        line_.stopBits = (value & 0x0F) < 3 ? stops[value & 0x0F] : 0;
        break;
      }
      case 0x07:
        if (value & 0x100) line_.dtr = value & 1;
        if (value & 0x200) line_.rts = (value >> 1) & 1;
        break;
      case 0x13:
        // Checked before storing, so flowControl_ stays 16 bytes long and the two words read below
        // are within it.
        if (setup.data.size() != 16) return stall();
        flowControl_ = setup.data;
        // Bit 3 of the first word gives 0x02. In the second word bits 6 and 7 must both be set to
        // add 0x08, so 0xC0 does but 0x80 alone does not.
        line_.flowControl = littleEndian32(&flowControl_[0]) & 0x08 ? 0x02 : 0;
        if ((littleEndian32(&flowControl_[4]) & 0xC0) == 0xC0) line_.flowControl |= 0x08;
        break;
      case 0x1E:
        if (setup.data.size() != 4) return stall();
        line_.baud = littleEndian32(setup.data.data());
        // Keeps the divisor register in step with the rate, so a read of 0x02 after setting 9600
        // answers 384. A zero rate is accepted here and gives divisor 0.
        divisor_ = line_.baud ? uint16_t(3686400 / line_.baud) : 0;
        break;
      default:
        return stall();
    }
    // Requests carried in value alone have no data and so return 0, which is success.
    return ssize_t(setup.data.size());
  }

 private:
  uint16_t divisor_ = 0;
  uint16_t lineControl_ = 0;
  Bytes flowControl_;
  std::map<uint8_t, Bytes> corrupted_;
};

// Communication interface 0 (with its interrupt endpoint), data interface 1.
class CdcAcmChip : public SimulatedSerialChip {
 public:
  // The [0] takes the single interface out of the list that dataInterface returns, to stand beside
  // the communication interface.
  CdcAcmChip(uint16_t vendor, uint16_t product)
      : SimulatedSerialChip(
            standardDevice(vendor, product, 0x02),
            {makeConfigurationDescriptor(1, {{0, 0, 0x02, {{0x83, 3, 16, 10}}, {}}, dataInterface(1, 0x0A)[0]})}) {}
  const char *chipName() const override { return "CDC_ACM"; }

 protected:
  ssize_t handleRequest(const SimulatedSetup &setup, unsigned char *buffer) override {
    // Requests go to the communication interface, so index must be 0 although the data flows on
    // interface 1.
    if (!isClass(setup) || setup.index() != 0) return stall();
    std::lock_guard<std::mutex> lock(mutex_);
    switch (setup.request()) {
      case 0x20: {
        // Only a full line coding is stored, so coding_ stays 7 bytes long and can be read back
        // whole. The bytes 80 25 00 00 00 00 08 mean 9600 baud, 1 stop bit, no parity and 8 data
        // bits.
        if (setup.data.size() != 7) return stall();
        coding_ = setup.data;
        line_.baud = littleEndian32(coding_.data());
        static const unsigned stops[] = {1, 3, 2};
        // Code 1 is one and a half stop bits in the CDC standard, recorded here as 3; codes above
        // 2 become 0.
        line_.stopBits = coding_[4] < 3 ? stops[coding_[4]] : 0;
        static const unsigned parities[] = {SERIAL_PARITY_NONE, SERIAL_PARITY_ODD, SERIAL_PARITY_EVEN,
                                            SERIAL_PARITY_MARK, SERIAL_PARITY_SPACE};
        line_.parity = coding_[5] < 5 ? parities[coding_[5]] : coding_[5];
        line_.dataBits = coding_[6];
        return 7;
      }
      case 0x21: {
        size_t count = std::min<size_t>(coding_.size(), setup.length());
        if (count) std::memcpy(buffer, coding_.data(), count);
        return ssize_t(count);
      }
      case 0x22:
        // There is no mask here: each request sets both lines. It is also the only one that marks
        // the line enabled, so a line coding alone does not.
        line_.dtr = setup.value() & 1;
        line_.rts = (setup.value() >> 1) & 1;
        line_.enabled = true;
        return 0;
      default:
        return stall();
    }
  }

 private:
  Bytes coding_ = Bytes(7, 0);
};

// A HID device: configuration and UART state are reports on interface 0,
// data goes both ways in pieces led by their length.
class Cp2110Chip : public SimulatedSerialChip {
 public:
  // The length 4 given to makeHidDescriptor must equal the size of the report descriptor set in
  // the body.
  Cp2110Chip(uint16_t vendor, uint16_t product)
      : SimulatedSerialChip(standardDevice(vendor, product, 0),
                            {makeConfigurationDescriptor(
                                1, {{0, 0, 0x03, {{0x81, 3, 64, 1}, {0x02, 3, 64, 1}}, makeHidDescriptor(4)}})}) {
    setReportDescriptor(0, {0x85, 0x01, 0x95, 0x3F});
  }
  const char *chipName() const override { return "CP2110"; }

  void sendToHost(const Bytes &bytes) override {
    // The length byte takes one of the 64 bytes, leaving 63: 100 bytes go as pieces of 63 and 37.
    for (size_t offset = 0; offset < bytes.size(); offset += 63) {
      size_t count = std::min<size_t>(63, bytes.size() - offset);
      Bytes transfer = {uint8_t(count)};
      transfer.insert(transfer.end(), bytes.begin() + ptrdiff_t(offset), bytes.begin() + ptrdiff_t(offset + count));
      feedInput(inputAddress, transfer);
    }
  }

  Bytes receiveFromHost() override {
    Bytes bytes;
    // Transfers are taken one by one because each has its own length byte, which would be lost
    // among the data if they were joined.
    for (const Bytes &transfer : takeOutputTransfers(outputNumber)) {
      // An empty transfer has no length byte to read, and its size less one would wrap around.
      if (transfer.empty()) continue;
      // The length is limited to the bytes present: a transfer of 5, a, b yields two bytes. Bytes
      // beyond the stated length are dropped.
      size_t count = std::min<size_t>(transfer[0], transfer.size() - 1);
      bytes.insert(bytes.end(), transfer.begin() + 1, transfer.begin() + 1 + ptrdiff_t(count));
    }
    return bytes;
  }

 protected:
  ssize_t handleRequest(const SimulatedSetup &setup, unsigned char *) override {
    // SET_REPORT of an output report to interface 0.
    if (!isClass(setup) || isIn(setup) || setup.request() != 0x09 || setup.index() != 0) return stall();
    // The high byte of value is the report type, 2 for output. An empty report is refused because
    // its first byte selects the case below.
    if ((setup.value() >> 8) != 0x02 || setup.data.empty()) return stall();
    std::lock_guard<std::mutex> lock(mutex_);
    const Bytes &report = setup.data;
    switch (report[0]) {
      case 0x41:
        // Report sizes here and below include the leading report number.
        if (report.size() != 2) return stall();
        line_.enabled = report[1] == 1;
        break;
      case 0x50: {
        if (report.size() != 9) return stall();
        // The rate comes most significant byte first, so littleEndian32 does not fit: 00 00 25 80
        // is 9600.
        line_.baud = unsigned(report[1]) << 24 | unsigned(report[2]) << 16 | unsigned(report[3]) << 8 | report[4];
        // Even comes before odd, as in BelkinChip; CP2101 and CDC ACM number them the other way
        // round, so the tables are not interchangeable.
        static const unsigned parities[] = {SERIAL_PARITY_NONE, SERIAL_PARITY_EVEN, SERIAL_PARITY_ODD,
                                            SERIAL_PARITY_MARK, SERIAL_PARITY_SPACE};
        line_.parity = report[5] < 5 ? parities[report[5]] : report[5];
        line_.flowControl = report[6] ? SERIAL_FLOW_HARDWARE : SERIAL_FLOW_NONE;
        line_.dataBits = report[7] + 5u;
        // Reads the data bits just stored, so it must follow that line: a nonzero code means 3
        // with five data bits and 2 with more.
        line_.stopBits = report[8] ? (line_.dataBits == 5 ? 3 : 2) : 1;
        break;
      }
      default:
        return stall();
    }
    return ssize_t(report.size());
  }
};

}  // namespace

// Returns a copy taken under the lock, so a test can look at the settings while another thread is
// sending requests.
SimulatedLine SimulatedSerialChip::line() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return line_;
}

void SimulatedSerialChip::sendToHost(const Bytes &bytes) {
  // Cuts the bytes into packets with no header: 130 bytes become 64, 64 and 2, and 128 become two
  // with no empty one after them.
  for (size_t offset = 0; offset < bytes.size(); offset += inputPacketSize) {
    size_t count = std::min(inputPacketSize, bytes.size() - offset);
    feedInput(inputAddress, Bytes(bytes.begin() + ptrdiff_t(offset), bytes.begin() + ptrdiff_t(offset + count)));
  }
}

Bytes SimulatedSerialChip::receiveFromHost() { return takeOutput(outputNumber); }

std::unique_ptr<SimulatedSerialChip> makeSimulatedSerialDevice(uint16_t vendor, uint16_t product, uint8_t deviceClass) {
  UsbDeviceDescriptor descriptor{};
  descriptor.idVendor = vendor;
  descriptor.idProduct = product;
  descriptor.bDeviceClass = deviceClass;
  // Asks the core's own lookup, so the model follows the adapter that the core would choose for
  // these numbers.
  const UsbSerialAdapter *adapter = usbFindSerialAdapter(&descriptor);
  // No adapter and an adapter without operations are treated alike, as having no name.
  const char *name = adapter && adapter->operations ? adapter->operations->name : nullptr;

  std::unique_ptr<SimulatedSerialChip> chip;
  if (!name) {
    // With no adapter, the device class alone decides between CDC ACM and a plain device.
    if (deviceClass == 0x02) {
      chip = std::make_unique<CdcAcmChip>(vendor, product);
    } else {
      chip = std::make_unique<PlainChip>(vendor, product, deviceClass);
    }
  } else if (std::strncmp(name, "FTDI_", 5) == 0) {
    // FTDI_SIO is the one FTDI name whose input has no status bytes. The name passed on is the
    // adapter's own string, which the chip keeps by pointer.
    chip = std::make_unique<FtdiChip>(vendor, product, name, std::strcmp(name, "FTDI_SIO") != 0);
  } else if (std::strcmp(name, "Belkin") == 0) {
    chip = std::make_unique<BelkinChip>(vendor, product);
  } else if (std::strcmp(name, "CP2101") == 0) {
    chip = std::make_unique<Cp2101Chip>(vendor, product);
  } else if (std::strcmp(name, "CP2110") == 0) {
    chip = std::make_unique<Cp2110Chip>(vendor, product);
  } else {
    // An adapter with no model here gets a plain chip, whose chipName is then "plain" and not the
    // adapter's name.
    chip = std::make_unique<PlainChip>(vendor, product, deviceClass);
  }
  chip->setString(1, "Simulated");
  chip->setString(2, std::string("Simulated ") + chip->chipName());
  return chip;
}

void corruptCp2101Property(SimulatedSerialChip &chip, uint8_t readProperty, Bytes answer) {
  // Cp2101Chip is visible only in this file, hence the cast here; for another kind of chip the
  // call does nothing.
  if (auto *cp2101 = dynamic_cast<Cp2101Chip *>(&chip)) cp2101->corrupt(readProperty, std::move(answer));
}
