/*
 * Keeps the bytes a driver writes, matches them against the reply rules and schedules the answers,
 * and provides the pseudo-terminal line. A subclass's thread passes each read to received, which
 * appends it to the stream and schedules a reply per match; the same thread collects those from
 * dueReplies and writes them. The script's side meanwhile adds rules and takes bytes, so one mutex
 * guards the stream, the rules and the schedule. The stream is not trimmed when bytes are taken; a
 * count marks how far the script has got.
 */
#include "tests/drivers/braille/bench/bench_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

// The thread calls received and dueReplies on this base, so a subclass must join it in its own
// destructor, before these members go.
BenchPeer::~BenchPeer() = default;

void BenchPeer::addRule(const ReplyRule &rule) {
  std::lock_guard lock(mutex_);
  // Scanning starts at the current end of the stream, so bytes received earlier cannot set off a
  // new rule.
  rules_.push_back({rule, stream_.size(), 0});
}

size_t BenchPeer::pending() {
  std::lock_guard lock(mutex_);
  return stream_.size() - taken_;
}

bool BenchPeer::take(size_t count, Bytes &bytes) {
  std::lock_guard lock(mutex_);
  if (stream_.size() - taken_ < count) return false;
  bytes.assign(stream_.begin() + taken_, stream_.begin() + taken_ + count);
  taken_ += count;
  return true;
}

bool BenchPeer::receivedEndsWith(const Bytes &bytes, Clock::time_point *when) {
  std::lock_guard lock(mutex_);
  if (stream_.size() < bytes.size() || !std::equal(bytes.begin(), bytes.end(), stream_.end() - bytes.size())) {
    return false;
  }
  *when = lastReceived_;
  return true;
}

void BenchPeer::received(const uint8_t *bytes, size_t count) {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  stream_.insert(stream_.end(), bytes, bytes + count);
  lastReceived_ = now;

  for (Rule &entry : rules_) {
    const Bytes &trigger = entry.rule.trigger;
    // An empty trigger would match at once without moving scanFrom, and the loop would not end.
    if (trigger.empty()) continue;
    while (true) {
      auto found = std::search(stream_.begin() + entry.scanFrom, stream_.end(), trigger.begin(), trigger.end());
      if (found == stream_.end()) {
        // A trigger may still be completed by the next bytes.
        size_t keep = std::min(stream_.size(), trigger.size() - 1);
        // With a trigger of 3 bytes and 10 received, scanning resumes at 8, so a trigger split
        // between reads is still found; the max keeps bytes of an earlier match from counting
        // twice.
        entry.scanFrom = std::max(entry.scanFrom, stream_.size() - keep);
        break;
      }
      entry.scanFrom = (found - stream_.begin()) + trigger.size();
      // With skip 2 the first two matches only count, and the third and later ones schedule the
      // reply.
      if (++entry.seen > entry.rule.skip) {
        scheduled_.push_back({now + std::chrono::milliseconds(entry.rule.after), entry.rule.reply});
      }
    }
  }
}

std::vector<Bytes> BenchPeer::dueReplies(Clock::time_point *next) {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  std::vector<Bytes> due;
  *next = Clock::time_point::max();
  // In the order they were scheduled among those due.
  std::stable_sort(scheduled_.begin(), scheduled_.end(),
                   [](const Scheduled &first, const Scheduled &second) { return first.at < second.at; });
  auto entry = scheduled_.begin();
  for (; entry != scheduled_.end() && entry->at <= now; ++entry) due.push_back(entry->bytes);
  scheduled_.erase(scheduled_.begin(), entry);
  if (!scheduled_.empty()) *next = scheduled_.front().at;
  return due;
}

namespace {

// holder_ keeps the slave end open beside the driver's, which lets the peer read the line's
// settings and count the bytes waiting there.
class PtyPeer : public BenchPeer {
 public:
  PtyPeer() {
    char name[256];
    if (openpty(&master_, &holder_, name, nullptr, nullptr) == -1) {
      master_ = holder_ = -1;
      return;
    }
    path_ = name;
    termios settings;
    tcgetattr(holder_, &settings);
    cfmakeraw(&settings);
    tcsetattr(holder_, TCSANOW, &settings);
    if (::pipe(wake_) == -1) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { run(); });
  }

  ~PtyPeer() override {
    stop();
    if (holder_ != -1) ::close(holder_);
    for (int descriptor : wake_) {
      if (descriptor != -1) ::close(descriptor);
    }
  }

  bool usable() const { return master_ != -1 && wake_[0] != -1; }

  std::string identifier() const override { return "serial:" + path_; }

  unsigned baud() const override {
    termios settings;
    if (tcgetattr(holder_, &settings) == -1) return 0;
    static const struct {
      speed_t speed;
      unsigned baud;
    } speeds[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},    {B9600, 9600},
                  {B19200, 19200},   {B38400, 38400},   {B57600, 57600},  {B115200, 115200},
                  {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    const speed_t speed = cfgetospeed(&settings);
    for (const auto &entry : speeds) {
      if (entry.speed == speed) return entry.baud;
    }
    return 0;
  }

  bool send(const Bytes &bytes) override {
    if (master_ == -1) return false;
    int waiting = 0;
    // Bytes already waiting count too: with 4 unread and 6 sent, the wait is for 10.
    ioctl(holder_, FIONREAD, &waiting);
    if (!writeAll(bytes)) return false;
    // Until the line holds them at the driver's side.
    const size_t wanted = waiting + bytes.size();
    for (int tries = 0; tries < 1000; tries += 1) {
      if (ioctl(holder_, FIONREAD, &waiting) == 0 && size_t(waiting) >= wanted) return true;
      ::usleep(1000);
    }
    return false;
  }

  void hangup() override { stop(); }

 private:
  bool writeAll(const Bytes &bytes) {
    // The script sends from its own thread while run writes replies; the lock keeps two packets
    // from mixing.
    std::lock_guard lock(writing_);
    size_t written = 0;
    while (written < bytes.size()) {
      ssize_t count = ::write(master_, bytes.data() + written, bytes.size() - written);
      if (count == -1) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return false;
      }
      written += count;
    }
    return true;
  }

  void stop() {
    if (thread_.joinable()) {
      stopping_ = true;
      const char byte = 0;
      // The byte ends the poll in run at once; should the write fail, the poll's 100 ms limit
      // still lets the thread see stopping_.
      if (::write(wake_[1], &byte, 1) == -1) {
      }
      thread_.join();
    }
    if (master_ != -1) {
      ::close(master_);
      master_ = -1;
    }
  }

  void run() {
    while (!stopping_) {
      Clock::time_point next;
      for (const Bytes &reply : dueReplies(&next)) writeAll(reply);

      int timeout = 100;
      if (next != Clock::time_point::max()) {
        // The cast drops fractions, so 1 is added: 4.6 ms left gives 5, and the poll does not end
        // just before the reply is due.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1;
        timeout = int(std::clamp<long long>(left, 0, 100));
      }
      pollfd descriptors[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(descriptors, 2, timeout) <= 0) continue;
      if (descriptors[1].revents) continue;
      if (descriptors[0].revents & POLLIN) {
        uint8_t buffer[512];
        ssize_t count = ::read(master_, buffer, sizeof(buffer));
        if (count > 0) received(buffer, count);
      } else if (descriptors[0].revents) {
        // Nothing open at the driver's side: wait for its next open.
        ::usleep(1000);
      }
    }
  }

  int master_ = -1;
  int holder_ = -1;
  int wake_[2] = {-1, -1};
  std::string path_;
  std::thread thread_;
  std::mutex writing_;
  std::atomic<bool> stopping_ = false;
};

}  // namespace

std::unique_ptr<BenchPeer> makePtyPeer() {
  auto peer = std::make_unique<PtyPeer>();
  if (!peer->usable()) return nullptr;
  return peer;
}
