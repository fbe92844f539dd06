#pragma once
// The program's one way to wait on DOS.

namespace dos {

// Returns the microseconds slept.
int sleepMicroseconds(int microseconds);

}  // namespace dos
