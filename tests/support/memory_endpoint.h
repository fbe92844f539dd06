#pragma once
// A resource endpoint over memory, for tests and benchmarks of what drivers
// do with their endpoint: input is what the test queued, output is kept,
// and writes or reads can be made to fail. Waiting for input runs the wait
// loop, so alarms fire meanwhile.
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "core/loop/wait.h"
#include "io/generic/resource.h"

class MemoryEndpoint {
 public:
  explicit MemoryEndpoint(uint32_t bytesPerSecond = 0) {
    endpoint_.handle = this;
    endpoint_.methods = &methods;
    endpoint_.resourceType = RESOURCE_TYPE_NULL;
    endpoint_.bytesPerSecond = bytesPerSecond;
  }
  MemoryEndpoint(const MemoryEndpoint &) = delete;
  MemoryEndpoint &operator=(const MemoryEndpoint &) = delete;

  ResourceEndpoint *endpoint() { return &endpoint_; }

  void send(const std::vector<uint8_t> &bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }
  std::vector<uint8_t> takeOutput() {
    std::vector<uint8_t> taken;
    taken.swap(output);
    return taken;
  }

  std::deque<uint8_t> input;
  std::vector<uint8_t> output;
  int writeError = 0;  // errno of every write while nonzero
  int readError = 0;   // errno of the reads once the input is used up
  unsigned writes = 0;
  // Called after each write with what was written, as a peer would answer.
  std::function<void(MemoryEndpoint &, const uint8_t *, size_t)> answer;

 private:
  static MemoryEndpoint *self(void *handle) { return static_cast<MemoryEndpoint *>(handle); }

  static ssize_t writeData(void *handle, const void *data, size_t size, int) {
    MemoryEndpoint *memory = self(handle);
    if (memory->writeError) {
      errno = memory->writeError;
      return -1;
    }
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    memory->output.insert(memory->output.end(), bytes, bytes + size);
    memory->writes += 1;
    if (memory->answer) memory->answer(*memory, bytes, size);
    return size;
  }

  static int haveInput(void *data) { return !self(data)->input.empty() || self(data)->readError; }

  static bool awaitInput(void *handle, int timeout) {
    if (waitUntil(timeout, haveInput, handle)) return true;
    errno = EAGAIN;
    return false;
  }

  static ssize_t readData(void *handle, void *buffer, size_t size, int, int) {
    MemoryEndpoint *memory = self(handle);
    uint8_t *bytes = static_cast<uint8_t *>(buffer);
    size_t count = 0;
    while (count < size && !memory->input.empty()) {
      bytes[count++] = memory->input.front();
      memory->input.pop_front();
    }
    if (count) return count;
    if (memory->readError) {
      errno = memory->readError;
      return -1;
    }
    errno = EAGAIN;
    return 0;
  }

  static bool disconnect(void *) { return true; }

  static constexpr ResourceMethods methods = {
      .disconnectResource = disconnect,
      .writeData = writeData,
      .awaitInput = awaitInput,
      .readData = readData,
  };

  ResourceEndpoint endpoint_{};
};
