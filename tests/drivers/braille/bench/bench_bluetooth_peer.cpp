// A display on the simulated Bluetooth platform: one device whose RFCOMM
// channel discovery finds. Its end of a connection exists only once the
// driver has connected, inside the driver's open, where the thread must
// already answer; so the simulated platform is wrapped, and each channel
// it opens hands the device's end to the thread there and then.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "io/generic/bluetooth_platform.h"
#include "tests/drivers/braille/bench/bench_peer.h"
#include "tests/support/bluetooth/simulated_bluetooth.h"

namespace {

constexpr const char *deviceAddress = "00:A0:96:12:34:56";

// Plays the display's end with a thread of its own. openChannel, called in the driver's open,
// publishes that end's descriptor through descriptor_; run picks it up, writes the replies that
// are due and passes what it reads to received.
class BluetoothPeer : public BenchPeer {
 public:
  // Member order matters: bluetooth_ is constructed before simulated_ takes the current platform,
  // and scope_ comes after wrapped_ because it is given it.
  BluetoothPeer(uint8_t channel, const std::string &name)
      : simulated_(getBluetoothPlatform()), wrapped_(wrap(simulated_)), scope_(wrapped_) {
    bluetooth_.addDevice(deviceAddress, name, channel);
    // openChannel is a plain function without an object, so it reaches this peer through active;
    // with one pointer, one peer can be in use at a time.
    active = this;
    thread_ = std::thread([this] { run(); });
  }
  ~BluetoothPeer() override {
    stop();
    active = nullptr;
  }

  std::string identifier() const override { return std::string("bluetooth:") + deviceAddress; }

  bool send(const Bytes &bytes) override { return bluetooth_.send(deviceAddress, bytes); }

  void hangup() override {
    // The thread is joined before the connection goes, so that run is not polling or writing to
    // its descriptor meanwhile.
    stop();
    bluetooth_.hangUp(deviceAddress);
  }

 private:
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void writeAll(int descriptor, const Bytes &bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
      ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
      if (count <= 0) {
        // A write cut short by a signal is retried; any other failure drops the rest of the reply.
        if (count == -1 && errno == EINTR) continue;
        return;
      }
      written += count;
    }
  }

  void run() {
    while (!stopping_) {
      const int descriptor = descriptor_;
      if (descriptor == -1) {
        ::usleep(500);
        continue;
      }
      Clock::time_point next;
      for (const Bytes &reply : dueReplies(&next)) writeAll(descriptor, reply);
      // The 2 ms limit bounds how late a reply goes out and how long stop waits, so the time in
      // next is not needed.
      pollfd ready = {descriptor, POLLIN, 0};
      if (::poll(&ready, 1, 2) <= 0) continue;
      if (ready.revents & POLLIN) {
        uint8_t buffer[512];
        ssize_t count = ::read(descriptor, buffer, sizeof(buffer));
        if (count > 0) received(buffer, count);
      } else {
        ::usleep(500);
      }
    }
  }

  static BluetoothPlatformOperations wrap(const BluetoothPlatformOperations &simulated) {
    BluetoothPlatformOperations operations = simulated;
    operations.bthOpenChannel = openChannel;
    return operations;
  }

  static bool openChannel(BluetoothConnectionExtension *extension, uint8_t channel, int timeout) {
    if (!active) return false;
    const bool opened = active->simulated_.bthOpenChannel(extension, channel, timeout);
    // Once stop has run, a channel may still open, but its descriptor is not handed to the thread.
    if (opened && !active->stopping_) active->descriptor_ = active->bluetooth_.peer(deviceAddress);
    return opened;
  }

  static inline BluetoothPeer *active = nullptr;

  SimulatedBluetooth bluetooth_;
  const BluetoothPlatformOperations &simulated_;
  const BluetoothPlatformOperations wrapped_;
  BluetoothPlatformScope scope_;
  std::thread thread_;
  std::atomic<int> descriptor_ = -1;
  std::atomic<bool> stopping_ = false;
};

}  // namespace

std::unique_ptr<BenchPeer> makeBluetoothPeer(uint8_t channel, const std::string &name) {
  return std::make_unique<BluetoothPeer>(channel, name);
}
