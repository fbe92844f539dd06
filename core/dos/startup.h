#pragma once
// Start-up of the DOS build: the platform hook of program start and the two
// hooks that the system library calls while it starts the program.

namespace dos {

// Nothing to set up on this platform.
void initializePlatform();

// The library would read an environment file here; no such file is read.
void loadEnvironmentFile(const char *programPath);

// The library would expand wildcards in an argument here; 0 means no
// expansion, so arguments reach the program as typed.
int expandArgumentWildcards(const char *argument);

}  // namespace dos
