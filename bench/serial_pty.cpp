// Throughput of a serial endpoint on a pty: each iteration sends 4 KiB from
// the master to the slave and 4 KiB back. BM_EndpointPty reads and writes
// the slave through a serial endpoint (its 64-byte input chunks, the wait
// loop's select); BM_PlainPty does the same with poll, 64-byte reads and
// write on the slave, for scale. Both report bytes per second; the ratio of
// the two is the cost of the layers.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/generic/resource.h"

namespace {

constexpr size_t blockSize = 4096;
constexpr size_t chunkSize = 64;

class PtyPair {
 public:
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ == -1 || grantpt(master_) == -1 || unlockpt(master_) == -1) throw std::runtime_error("no pty");
    slavePath_ = ptsname(master_);
    // Held open for the whole run, so the line stays raw between the opens.
    holder_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    termios settings;
    tcgetattr(holder_, &settings);
    cfmakeraw(&settings);
    tcsetattr(holder_, TCSANOW, &settings);
    tcgetattr(master_, &settings);
    cfmakeraw(&settings);
    tcsetattr(master_, TCSANOW, &settings);
  }
  ~PtyPair() {
    ::close(holder_);
    ::close(master_);
  }

  int master() const { return master_; }
  int holder() const { return holder_; }
  const std::string &slavePath() const { return slavePath_; }

 private:
  int master_;
  int holder_;
  std::string slavePath_;
};

void writeAll(int fd, const uint8_t *bytes, size_t size) {
  while (size) {
    ssize_t count = ::write(fd, bytes, size);
    if (count < 0) {
      pollfd descriptor = {fd, POLLOUT, 0};
      ::poll(&descriptor, 1, 1000);
      continue;
    }
    bytes += count;
    size -= count;
  }
}

void readAll(int fd, uint8_t *bytes, size_t size, size_t chunk) {
  while (size) {
    pollfd descriptor = {fd, POLLIN, 0};
    if (::poll(&descriptor, 1, 1000) <= 0) throw std::runtime_error("pty read timed out");
    ssize_t count = ::read(fd, bytes, std::min(size, chunk));
    if (count <= 0) continue;
    bytes += count;
    size -= count;
  }
}

std::vector<uint8_t> makeBlock() {
  std::vector<uint8_t> block(blockSize);
  for (size_t index = 0; index < block.size(); index += 1) block[index] = uint8_t(index * 7 + 3);
  return block;
}

void BM_EndpointPty(benchmark::State &state) {
  PtyPair pty;
  SerialParameters parameters;
  initializeSerialParameters(&parameters);
  parameters.baud = 115200;
  ResourceDescriptor descriptor;
  initializeResourceDescriptor(&descriptor);
  descriptor.serial.parameters = &parameters;
  descriptor.serial.options.readTimeout = 1000;
  ResourceEndpoint *endpoint = openResourceEndpoint(("serial:" + pty.slavePath()).c_str(), &descriptor);
  if (!endpoint) {
    state.SkipWithError("cannot open the pty slave");
    return;
  }

  std::vector<uint8_t> block = makeBlock();
  std::vector<uint8_t> received(blockSize);
  std::vector<uint8_t> echoed(blockSize);
  for (auto _ : state) {
    writeAll(pty.master(), block.data(), block.size());
    size_t got = 0;
    while (got < blockSize) {
      ssize_t count = readEndpointData(endpoint, received.data() + got, blockSize - got, true);
      if (count <= 0) {
        state.SkipWithError("endpoint read failed");
        break;
      }
      got += count;
    }
    if (writeEndpointData(endpoint, received.data(), blockSize) != ssize_t(blockSize)) {
      state.SkipWithError("endpoint write failed");
      break;
    }
    readAll(pty.master(), echoed.data(), blockSize, blockSize);
    benchmark::DoNotOptimize(echoed.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * blockSize);
  closeResourceEndpoint(endpoint);
}
BENCHMARK(BM_EndpointPty)->UseRealTime();

void BM_PlainPty(benchmark::State &state) {
  PtyPair pty;
  int slave = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slave == -1) {
    state.SkipWithError("cannot open the pty slave");
    return;
  }

  std::vector<uint8_t> block = makeBlock();
  std::vector<uint8_t> received(blockSize);
  std::vector<uint8_t> echoed(blockSize);
  for (auto _ : state) {
    writeAll(pty.master(), block.data(), block.size());
    readAll(slave, received.data(), blockSize, chunkSize);
    writeAll(slave, received.data(), blockSize);
    readAll(pty.master(), echoed.data(), blockSize, blockSize);
    benchmark::DoNotOptimize(echoed.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * blockSize);
  ::close(slave);
}
BENCHMARK(BM_PlainPty)->UseRealTime();

}  // namespace
