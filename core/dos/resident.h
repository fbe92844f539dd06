#pragma once
// Whether the program has made itself a resident background task.

namespace dos {

// Only the resident installer sets this, and that installer does not exist
// yet, so the flag stays false and every sleep is an ordinary one.
extern bool residentInstalled;

}  // namespace dos
