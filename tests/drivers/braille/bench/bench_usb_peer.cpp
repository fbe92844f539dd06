// A display on the simulated USB bus: a serial chip model for the vendor
// and product, configuration 1, interface 0, endpoints 0x81 in and 0x02 out.
#include <atomic>
#include <thread>

#include "tests/drivers/braille/bench/bench_peer.h"
#include "tests/support/usb/simulated_usb.h"

namespace {

// Runs the display's end of a simulated serial chip. The thread alternates between sending due
// replies and collecting what the driver wrote; bus_ is declared before chip_ because chip_ refers
// to the device plugged into it.
class UsbPeer : public BenchPeer {
 public:
  UsbPeer(uint16_t vendor, uint16_t product) : chip_(bus_.plug(makeSimulatedSerialDevice(vendor, product))) {
    thread_ = std::thread([this] { run(); });
  }
  ~UsbPeer() override { stop(); }

  std::string identifier() const override { return "usb:"; }
  unsigned baud() const override { return chip_.line().baud; }

  bool send(const Bytes &bytes) override {
    // An unplugged device refuses the bytes, so the send step can report a failure.
    if (chip_.unplugged()) return false;
    chip_.sendToHost(bytes);
    return true;
  }

  void hangup() override {
    // Joining first keeps run from using the chip while it is unplugged.
    stop();
    chip_.unplug();
  }

 private:
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void run() {
    while (!stopping_) {
      Clock::time_point next;
      for (const Bytes &reply : dueReplies(&next)) chip_.sendToHost(reply);
      chip_.awaitOutput(chip_.outputNumber, 1, 2);
      const Bytes bytes = chip_.receiveFromHost();
      // An empty read is not passed on, since received would record it as the time of the last
      // bytes.
      if (!bytes.empty()) received(bytes.data(), bytes.size());
    }
  }

  SimulatedUsbBus bus_;
  SimulatedSerialChip &chip_;
  std::thread thread_;
  std::atomic<bool> stopping_ = false;
};

}  // namespace

std::unique_ptr<BenchPeer> makeUsbPeer(uint16_t vendor, uint16_t product) {
  return std::make_unique<UsbPeer>(vendor, product);
}
