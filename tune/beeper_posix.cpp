// The Linux beeper: SND_TONE events on the PC speaker's input device when
// its node can be opened, else KIOCSOUND on the controlling terminal when
// that is a virtual console.
#include "tune/beeper_posix.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <vector>

#include "core/log.h"
#include "tune/tune_platform.h"
#include "tune/tune_posix.h"

namespace {

constexpr uint32_t consoleTimerClock = 1193180;
constexpr const char *inputDevicesPath = "/proc/bus/input/devices";
constexpr const char *controllingTerminalPath = "/dev/tty";

enum class SpeakerKind { eventNode, console };

// The open speaker. The kind decides how the descriptor is driven: tone events for an event node,
// KIOCSOUND for a console. A heap copy of this is the opaque handle, which owns the descriptor
// until closeLinuxBeeper.
struct LinuxBeeper {
  SpeakerKind kind;
  int fileDescriptor;
};

// A bitmask line of the devices text ("B: SND=6"): is the bit set? The
// mask is hex words, most significant first.
bool maskHasBit(const std::string &mask, unsigned bit) {
  std::istringstream words(mask);
  std::string word;
  std::vector<std::string> all;
  while (words >> word) all.push_back(word);
  const unsigned wordBits = 8 * sizeof(unsigned long);
  // Words are counted from the end of the line, since the last one holds the lowest bits. With
  // 64-bit words, bit 2 of "6" is in word 0, and 6 >> 2 is 1, so it is set; bit 70 would need a
  // second word from the end, and a mask too short for it, or empty, counts as clear.
  const size_t index = bit / wordBits;
  if (index >= all.size()) return false;
  const std::string &chosen = all[all.size() - 1 - index];
  // strtoul reports overflow only through errno and leaves it alone on success, so an old error
  // has to be cleared first.
  errno = 0;
  char *end = nullptr;
  const unsigned long value = std::strtoul(chosen.c_str(), &end, 16);
  if (errno || end == chosen.c_str()) return false;
  return (value >> (bit % wordBits)) & 1;
}

std::string readInputDevices() {
  std::ifstream stream(inputDevicesPath);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

bool openConsole(LinuxBeeper *beeper) {
  // O_NOCTTY keeps the open from acquiring a controlling terminal, and O_CLOEXEC keeps the
  // descriptor out of programs started later.
  const int fileDescriptor = open(controllingTerminalPath, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fileDescriptor == -1) return false;

  // Only a virtual console answers KDGETMODE.
  int mode = 0;
  if (ioctl(fileDescriptor, KDGETMODE, &mode) == -1) {
    close(fileDescriptor);
    return false;
  }
  *beeper = {.kind = SpeakerKind::console, .fileDescriptor = fileDescriptor};
  return true;
}

}  // namespace

// Prefers the event node and falls back to the console both when no node is found and when the
// node can't be opened. Returns a handle for closeLinuxBeeper, or null with no descriptor left
// open.
void *openLinuxBeeper(int errorLevel) {
  LinuxBeeper beeper = {};
  bool opened = false;
  const std::string node = findSpeakerEventNode(readInputDevices());
  int nodeError = 0;

  if (!node.empty()) {
    const int fileDescriptor = open(node.c_str(), O_WRONLY | O_CLOEXEC);
    if (fileDescriptor != -1) {
      beeper = {.kind = SpeakerKind::eventNode, .fileDescriptor = fileDescriptor};
      opened = true;
    } else {
      // Saved at once, because the console attempt that follows can overwrite errno before the
      // message is written.
      nodeError = errno;
    }
  }

  if (!opened && !openConsole(&beeper)) {
    if (node.empty()) {
      logPrintf(errorLevel, "no PC speaker: neither a speaker input device nor a virtual console");
    } else {
      logPrintf(errorLevel, "PC speaker open error: %s: %s", node.c_str(), std::strerror(nodeError));
    }
    return nullptr;
  }

  auto *handle = new (std::nothrow) LinuxBeeper(beeper);
  if (!handle) {
    logOutOfMemory();
    // The handle would have owned the descriptor; without one it must be closed here. The null
    // handle is then returned as the failure.
    close(beeper.fileDescriptor);
  }
  return handle;
}

void closeLinuxBeeper(void *handle) {
  auto *beeper = static_cast<LinuxBeeper *>(handle);
  close(beeper->fileDescriptor);
  delete beeper;
}

namespace {

// Both start and stop come through here, frequency 0 meaning silence. An event node takes the
// frequency itself, while KIOCSOUND takes a period in timer ticks.
bool soundLinuxBeeper(LinuxBeeper *beeper, unsigned long frequency) {
  if (beeper->kind == SpeakerKind::eventNode) {
    if (writeSpeakerToneEvent(beeper->fileDescriptor, frequency)) return true;
    logErrnoFailure("PC speaker write");
    return false;
  }

  // The period is the clock over the frequency, about 2712 ticks for 440 Hz. Zero is handled
  // apart: it is the count that turns the sound off, and it must not become a divisor.
  const unsigned long count = frequency ? speakerDivisor(consoleTimerClock, frequency) : 0;
  if (ioctl(beeper->fileDescriptor, KIOCSOUND, count) != -1) return true;
  logErrnoFailure("KIOCSOUND");
  return false;
}

}  // namespace

bool startLinuxBeeper(void *beeper, unsigned long frequency) {
  return soundLinuxBeeper(static_cast<LinuxBeeper *>(beeper), frequency);
}

void stopLinuxBeeper(void *beeper) { soundLinuxBeeper(static_cast<LinuxBeeper *>(beeper), 0); }

std::string findSpeakerEventNode(const std::string &devices) {
  std::istringstream lines(devices);
  std::string line;
  std::string handlers;
  std::string events;
  std::string sounds;

  // Judges the device whose lines have been collected so far: both masks must have their bit, and
  // then the first event handler gives the node. An empty string means no match.
  auto matches = [&] {
    if (!maskHasBit(events, EV_SND) || !maskHasBit(sounds, SND_TONE)) return std::string();
    std::istringstream words(handlers);
    std::string word;
    while (words >> word) {
      // Accepts "event3" but not "event" alone or "event3x". The length test is needed because a
      // search starting at the end of "event" also finds no wrong character.
      if (word.rfind("event", 0) == 0 && word.size() > 5 &&
          word.find_first_not_of("0123456789", 5) == std::string::npos) {
        return "/dev/input/" + word;
      }
    }
    return std::string();
  };

  // Blank lines separate the devices.
  for (;;) {
    const bool more = static_cast<bool>(std::getline(lines, line));
    // The end of the text closes a device just as a blank line does, so a last device without a
    // blank line after it is still judged. Clearing the three fields keeps one device's masks from
    // being combined with the handlers of the next.
    if (!more || line.empty()) {
      if (std::string node = matches(); !node.empty()) return node;
      handlers.clear();
      events.clear();
      sounds.clear();
      if (!more) break;
      continue;
    }
    if (line.rfind("H: Handlers=", 0) == 0) handlers = line.substr(12);
    if (line.rfind("B: EV=", 0) == 0) events = line.substr(6);
    if (line.rfind("B: SND=", 0) == 0) sounds = line.substr(7);
  }
  return {};
}

bool writeSpeakerToneEvent(int fileDescriptor, unsigned long frequency) {
  struct input_event event = {};
  event.type = EV_SND;
  event.code = SND_TONE;
  // The event's value is a signed int, so larger frequencies are held at its maximum instead of
  // turning negative.
  event.value = frequency > static_cast<unsigned long>(std::numeric_limits<int>::max())
                    ? std::numeric_limits<int>::max()
                    : static_cast<int>(frequency);

  const char *bytes = reinterpret_cast<const char *>(&event);
  size_t left = sizeof(event);
  // Continues after a partial write and retries when a signal interrupts. On any other error errno
  // is still that of write, which soundLinuxBeeper relies on for its log message.
  while (left) {
    const ssize_t written = write(fileDescriptor, bytes, left);
    if (written == -1) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}
