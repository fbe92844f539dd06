// The event loop in real time, each figure beside a plain poll(2) loop that
// does the same job in the same run:
// - AlarmLateness: fired minus due over 1,000 alarms 1 to 20 ms ahead; the
//   reference sleeps with poll(2) for the same times.
// - ReadinessLatency: from a writer thread's time stamp in a pipe to the
//   callback, on the Linux back end and on the DOS one (1 ms slices).
// - PassCost: one wait pass with 1, 100 or 1,000 idle eventfds watched and one
//   of them ready, and the heap bytes each monitor takes; the reference polls
//   the same set.
// Times are in microseconds in the counters.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "core/loop/alarm.h"
#include "core/loop/descriptor_poll.h"
#include "core/loop/io.h"
#include "core/loop/request.h"
#include "core/loop/wait.h"

// Bytes asked of the allocator, so that adding monitors shows what each takes.
extern "C" {
// glibc's own entry points. The replacements below forward to them, because a call to malloc from
// inside malloc would recurse without end.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
}

namespace {
// Counts requests and is not lowered by free, so a difference of two readings is bytes asked for,
// not bytes still held. Atomic because the writer thread may allocate too.
std::atomic<size_t> allocatedBytes{0};
}  // namespace

extern "C" void *malloc(size_t size) {
  allocatedBytes.fetch_add(size, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void *calloc(size_t count, size_t size) {
  allocatedBytes.fetch_add(count * size, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
extern "C" void *realloc(void *pointer, size_t size) {
  // Adds the whole new size, not the growth: enlarging a block from 64 to 128 bytes adds 128.
  allocatedBytes.fetch_add(size, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}

namespace {

// The same clock serves the writer thread, the callbacks and the due times, since latencies are
// plain differences between them. Seconds are widened before the multiplication, which would
// overflow a 32-bit type.
int64_t nowNanoseconds() {
  struct timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec;
}

int64_t nanosecondsOf(const TimeStamp &stamp) { return int64_t{stamp.seconds} * 1000000000 + stamp.nanoseconds; }

// Takes a copy, so sorting leaves the caller's order alone, and needs at least one value. With
// 1,000 values the median is the one at index 500, the upper of the middle two. A negative
// earliest value means firing before the due time.
void reportSpread(benchmark::State &state, std::vector<int64_t> nanoseconds) {
  std::sort(nanoseconds.begin(), nanoseconds.end());
  state.counters["median_us"] = nanoseconds[nanoseconds.size() / 2] / 1000.0;
  state.counters["worst_us"] = nanoseconds.back() / 1000.0;
  state.counters["earliest_us"] = nanoseconds.front() / 1000.0;
}

// The values travel as benchmark arguments and come back through state.range(0).
enum Subject { EVENT_LOOP, POLL_LOOP, EVENT_LOOP_DOS_SLICES };

const char *labelOf(int subject) {
  switch (subject) {
    case EVENT_LOOP:
      return "event loop";
    case EVENT_LOOP_DOS_SLICES:
      return "event loop, 1 ms slices";
    default:
      return "poll(2)";
  }
}

// The fixed seed gives the event loop and the poll reference the same delays. They average about
// 10.5 ms, so one run of 1,000 takes over ten seconds, and the benchmark asks for a single
// iteration.
std::vector<int> alarmDelays() {
  std::mt19937 random(16);
  std::uniform_int_distribution<int> delay(1, 20);
  std::vector<int> delays(1000);
  for (int &milliseconds : delays) milliseconds = delay(random);
  return delays;
}

// Zero stands for not fired yet, and hasFired tests for it.
struct AlarmShot {
  int64_t fired = 0;
};

void noteFiring(const AlarmNotice *notice) { static_cast<AlarmShot *>(notice->data)->fired = nowNanoseconds(); }

int hasFired(void *data) { return static_cast<AlarmShot *>(data)->fired != 0; }

void AlarmLateness(benchmark::State &state) {
  const int subject = static_cast<int>(state.range(0));
  const std::vector<int> delays = alarmDelays();
  std::vector<int64_t> lateness;
  for (auto _ : state) {
    lateness.clear();
    for (int milliseconds : delays) {
      if (subject == EVENT_LOOP) {
        TimeStamp due;
        readMonotonicClock(&due);
        // The due time is fixed before the alarm is added, so the cost of adding it counts as
        // lateness.
        adjustTimeStamp(&due, milliseconds);
        AlarmShot shot;
        addAlarmAt(nullptr, &due, noteFiring, &shot);
        // The shot lives on this stack frame, so the alarm has to fire before the frame is left;
        // the limit of 1,000 ms is far above the longest delay of 20 ms.
        waitUntil(1000, hasFired, &shot);
        lateness.push_back(shot.fired - nanosecondsOf(due));
      } else {
        int64_t due = nowNanoseconds() + int64_t{milliseconds} * 1000000;
        // With no descriptors, poll is a plain sleep in whole milliseconds.
        poll(nullptr, 0, milliseconds);
        lateness.push_back(nowNanoseconds() - due);
      }
    }
  }
  state.SetLabel(labelOf(subject));
  reportSpread(state, lateness);
}
BENCHMARK(AlarmLateness)->Arg(EVENT_LOOP)->Arg(POLL_LOOP)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int readinessSamples = 1000;

// Writes a time stamp into the pipe at uneven intervals of about 1 ms.
void writeStamps(int fd) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> gap(300, 1700);
  for (int sample = 0; sample < readinessSamples; sample += 1) {
    std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
    int64_t stamp = nowNanoseconds();
    // All 1,000 stamps come to 8,000 bytes, which fit a default Linux pipe, so the writer does not
    // block on a slow reader. Writes this small are atomic, so a reader gets whole stamps.
    if (write(fd, &stamp, sizeof(stamp)) != static_cast<ssize_t>(sizeof(stamp))) return;
  }
}

struct Readings {
  int fd;
  std::vector<int64_t> latency;
};

int readStamp(const MonitorNotice *notice) {
  // Read before anything else, so the cost of the read call stays out of the latency.
  int64_t arrived = nowNanoseconds();
  auto *readings = static_cast<Readings *>(notice->data);
  int64_t stamp;
  if (read(readings->fd, &stamp, sizeof(stamp)) == static_cast<ssize_t>(sizeof(stamp))) {
    readings->latency.push_back(arrived - stamp);
  }
  return 1;
}

int allRead(void *data) { return static_cast<Readings *>(data)->latency.size() >= readinessSamples; }

void ReadinessLatency(benchmark::State &state) {
  const int subject = static_cast<int>(state.range(0));
  Readings readings = {-1, {}};
  for (auto _ : state) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    readings = {ends[0], {}};
    readings.latency.reserve(readinessSamples);
    // The writer starts before the watch is set up, but sleeps at least 300 microseconds first. A
    // stamp written early waits in the pipe, and the wait counts as latency.
    std::thread writer(writeStamps, ends[1]);

    if (subject == POLL_LOOP) {
      struct pollfd watched = {ends[0], POLLIN, 0};
      while (!allRead(&readings)) {
        if (poll(&watched, 1, 1000) > 0) {
          // A notice built by hand lets the reference run the same callback as the event loop.
          MonitorNotice notice = {&readings, 0};
          readStamp(&notice);
        }
      }
    } else {
      const DescriptorPoller &poller = subject == EVENT_LOOP ? posixDescriptorPoller : dosDescriptorPoller;
      DescriptorPollerScope scope(poller);
      RequestHandle *handle = nullptr;
      watchFileInput(&handle, ends[0], readStamp, &readings);
      waitUntil(60000, allRead, &readings);
      // Cancelled while the poller scope is still alive; the scope ends with this block.
      cancelHandle(handle);
    }

    // Joined before the pipe is closed, or the writer could write to a closed or reused
    // descriptor.
    writer.join();
    close(ends[0]);
    close(ends[1]);
  }
  state.SetLabel(labelOf(subject));
  reportSpread(state, readings.latency);
}
BENCHMARK(ReadinessLatency)
    ->Arg(EVENT_LOOP)
    ->Arg(EVENT_LOOP_DOS_SLICES)
    ->Arg(POLL_LOOP)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

struct IdleSet {
  std::vector<int> fds;
  explicit IdleSet(int count) {
    struct rlimit limit;
    // A process may raise its soft limit up to the hard one without privileges. The largest set
    // has 1,000 descriptors, close to the common soft limit of 1,024. The raised limit outlasts
    // this object.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    for (int index = 0; index < count; index += 1) {
      int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      // Stops quietly with a short list; PassCost compares its size with the count it asked for.
      if (fd < 0) break;
      fds.push_back(fd);
    }
    // The middle one is ready, and stays so: nobody reads it.
    if (!fds.empty()) {
      uint64_t one = 1;
      // An eventfd stays readable while its counter is above zero. Index 500 of 1,000 is the ready
      // one, and 0 in a set of one. A failed write empties the list, so the same size check
      // catches it.
      if (write(fds[fds.size() / 2], &one, sizeof(one)) != sizeof(one)) fds.clear();
    }
  }
  ~IdleSet() {
    for (int fd : fds) close(fd);
  }
};

int keepMonitor(const MonitorNotice *notice) {
  *static_cast<int64_t *>(notice->data) += 1;
  return 1;
}

void PassCost(benchmark::State &state) {
  const int subject = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  IdleSet set(count);
  if (static_cast<int>(set.fds.size()) != count) {
    state.SkipWithError("eventfd");
    return;
  }
  int64_t served = 0;

  if (subject == EVENT_LOOP) {
    // Sized before the first reading, so this vector's own storage is not charged to the monitors.
    std::vector<RequestHandle *> handles(set.fds.size());
    size_t before = allocatedBytes.load();
    for (size_t index = 0; index < set.fds.size(); index += 1) {
      watchFileInput(&handles[index], set.fds[index], keepMonitor, &served);
    }
    size_t after = allocatedBytes.load();
    for (auto _ : state) waitOnce(1000);
    for (RequestHandle *handle : handles) cancelHandle(handle);
    // An average: memory shared by the monitors, such as a growing list, is spread over all of
    // them.
    state.counters["heap_bytes_per_monitor"] = static_cast<double>(after - before) / count;
  } else {
    std::vector<struct pollfd> watched;
    for (int fd : set.fds) watched.push_back({fd, POLLIN, 0});
    for (auto _ : state) {
      if (poll(watched.data(), watched.size(), 1000) > 0) {
        // The scan for the ready entry is part of the cost: with 1,000 entries it looks at 501
        // before it stops.
        for (struct pollfd &entry : watched) {
          if (entry.revents & POLLIN) {
            MonitorNotice notice = {&served, 0};
            keepMonitor(&notice);
            break;
          }
        }
      }
    }
    state.counters["heap_bytes_per_monitor"] = sizeof(struct pollfd);
  }

  state.SetLabel(labelOf(subject));
  // Each pass must serve the ready descriptor at least once, or the figure would be for waits that
  // found nothing.
  if (served < static_cast<int64_t>(state.iterations())) state.SkipWithError("a pass served nothing");
}
// Gives six runs, each subject with each set size.
BENCHMARK(PassCost)->ArgsProduct({{EVENT_LOOP, POLL_LOOP}, {1, 100, 1000}});

}  // namespace
