// The console stream: the controlling terminal, opened on first use.
#include "core/console.h"
#include "core/log.h"
#include "core/stream.h"

namespace {

FILE *consoleStream = nullptr;

}  // namespace

FILE *getConsoleStream() {
  if (!consoleStream) {
    // The terminal of the user, not the machine's console, which root would reach.
    FILE *stream = std::fopen("/dev/tty", "wb");
    if (!stream) {
      logErrnoFailure("console open");
      return nullptr;
    }

    consoleStream = stream;
    logPrintf(LOG_DEBUG, "console opened: fd=%d", fileno(stream));
    registerStreamCloser("console-stream", &consoleStream);
  }
  return consoleStream;
}

int writeConsole(const unsigned char *bytes, size_t count) {
  FILE *stream = getConsoleStream();
  if (!stream) return 0;

  while (count > 0) {
    const size_t written = std::fwrite(bytes, 1, count, stream);
    if (!std::ferror(stream) && written > 0) std::fflush(stream);

    // A failed flush is as much a lost write as a failed fwrite.
    if (std::ferror(stream) || written == 0) {
      logErrnoFailure("console write");
      return 0;
    }

    bytes += written;
    count -= written;
  }
  return 1;
}

int ringConsoleBell() {
  static const unsigned char bell[] = {7};
  return writeConsole(bell, sizeof(bell));
}
