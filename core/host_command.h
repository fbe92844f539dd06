#pragma once
// Starting another program with optional pipes to its standard streams.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>

enum { HOST_COMMAND_ASYNCHRONOUS = 0x01 };

struct HostCommandSetup {
  uint8_t flags;
  FILE **standardInput;
  FILE **standardOutput;
  FILE **standardError;
  // Filled by an asynchronous start: the child to reap later with
  // waitHostCommand or stopHostCommand.
  int processIdentifier;
};

// One standard stream of the child (internal to launchHostCommand).
enum { HOST_COMMAND_STREAM_INPUT = 0x01 };

struct HostCommandStream {
  FILE ***variable;  // the address of the setup's field; null ends a list
  int fileDescriptor;
  uint8_t flags;
};

void resetHostCommandSetup(HostCommandSetup *setup);

// Runs arguments[0] exactly as named (no PATH search, no shell) with the
// argument vector as given. The result is the exit status (128 plus the
// signal number when a signal ended the child), 0 for an asynchronous start,
// or 255 when the command could not be started.
//
// Requested streams are connected to pipes. A synchronous run waits for the
// child before returning, so its standard input is closed at once (the child
// reads the end of its input, the caller's variable stays null) and its
// output streams hold what it wrote, up to a pipe's capacity.
int launchHostCommand(const char *const *arguments, HostCommandSetup *setup);
int runHostCommand(const char *const *arguments);

// Makes the parent's end of a pipe the caller's stream: "w" for the child's
// standard input, "r" for its output streams.
bool openHostCommandStream(HostCommandStream *stream, int fd);

// The command line of the debug message "starting host command:%s": each
// argument as " %s", cut to the buffer.
void formatHostCommandLine(char *buffer, size_t size, const char *const *arguments);

// Writes and flushes to a child's standard input. A child that has gone makes
// it fail with errno EPIPE instead of raising SIGPIPE. Write only through
// this: it leaves nothing buffered, so closing the stream never writes.
bool writeHostCommandInput(FILE *stream, const char *text, size_t length);

// Reaps an asynchronously started child: its exit status as launchHostCommand
// gives it, or -1 with errno EAGAIN when it is still running and block is
// false, or -1 with errno set (and logged) on failure.
int waitHostCommand(int processIdentifier, bool block);

// Asks the child to terminate, kills it when it does not end soon, and reaps
// it. The result is as for waitHostCommand.
int stopHostCommand(int processIdentifier);

// Owns an asynchronously started child: one that has not been reaped when
// its owner goes is stopped, so that no child outlives its caller unseen.
class OwnedHostCommand {
 public:
  OwnedHostCommand() = default;
  explicit OwnedHostCommand(int processIdentifier) : processIdentifier_(processIdentifier) {}
  ~OwnedHostCommand() {
    if (processIdentifier_ > 0) stopHostCommand(processIdentifier_);
  }
  OwnedHostCommand(OwnedHostCommand &&other) noexcept : processIdentifier_(other.release()) {}
  OwnedHostCommand &operator=(OwnedHostCommand &&other) noexcept {
    if (this != &other) {
      if (processIdentifier_ > 0) stopHostCommand(processIdentifier_);
      processIdentifier_ = other.release();
    }
    return *this;
  }

  int get() const { return processIdentifier_; }
  int release() { return std::exchange(processIdentifier_, 0); }

  // As waitHostCommand; once the child has been reaped it is owned no more.
  int wait(bool block);
  // As stopHostCommand.
  int stop() { return stopHostCommand(release()); }

 private:
  int processIdentifier_ = 0;
};
