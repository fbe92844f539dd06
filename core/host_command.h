#pragma once
// Starting another program with optional pipes to its standard streams.
#include <cstdint>
#include <cstdio>

enum { HOST_COMMAND_ASYNCHRONOUS = 0x01 };

struct HostCommandSetup {
  uint8_t flags;
  FILE **standardInput;
  FILE **standardOutput;
  FILE **standardError;
};

void resetHostCommandSetup(HostCommandSetup *setup);
// The exit status, or 255 when the command could not be started.
int launchHostCommand(const char *const *arguments, HostCommandSetup *setup);
int runHostCommand(const char *const *arguments);
