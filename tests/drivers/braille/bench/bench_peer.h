#pragma once
// The display's side of a braille-bench run: a thread that reads what the
// driver writes, keeps it for the script's expectations and answers it by
// the script's reply rules. One peer serves one line; a reopen makes a new
// one.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct ReplyRule {
  Bytes reply;
  Bytes trigger;
  unsigned skip = 0;
  int after = 0;
};

class BenchPeer {
 public:
  virtual ~BenchPeer();

  // The device identifier the driver opens.
  virtual std::string identifier() const = 0;
  // The line's baud, or 0 when it has none.
  virtual unsigned baud() const { return 0; }

  // Writes the bytes to the driver and returns once they wait at its side.
  virtual bool send(const Bytes &bytes) = 0;
  // The peer's end closes.
  virtual void hangup() = 0;

  void addRule(const ReplyRule &rule);

  // Bytes received from the driver that no expectation took yet.
  size_t pending();
  // Takes count bytes if that many are there.
  bool take(size_t count, Bytes &bytes);
  // When the received bytes (taken or not) last ended with these.
  bool receivedEndsWith(const Bytes &bytes, Clock::time_point *when);

 protected:
  // Called by the subclass's thread with each read, and for the replies due.
  void received(const uint8_t *bytes, size_t count);
  // The replies due by now, and the time of the next one (or max).
  std::vector<Bytes> dueReplies(Clock::time_point *next);

 private:
  struct Rule {
    ReplyRule rule;
    size_t scanFrom = 0;
    unsigned seen = 0;
  };
  struct Scheduled {
    Clock::time_point at;
    Bytes bytes;
  };

  std::mutex mutex_;
  std::vector<Rule> rules_;
  std::vector<Scheduled> scheduled_;
  Bytes stream_;  // everything received
  size_t taken_ = 0;
  Clock::time_point lastReceived_{};
};

// A pseudo-terminal: the driver opens the slave as serial:PATH.
std::unique_ptr<BenchPeer> makePtyPeer();
// A serial chip model on the simulated USB bus: the driver opens usb:.
std::unique_ptr<BenchPeer> makeUsbPeer(uint16_t vendor, uint16_t product);
// A device on the simulated Bluetooth platform whose discovery finds the
// channel: the driver opens bluetooth:ADDRESS.
std::unique_ptr<BenchPeer> makeBluetoothPeer(uint8_t channel, const std::string &name);
