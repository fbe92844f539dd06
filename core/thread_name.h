#pragma once
// The name of the calling thread, for the log file's records.
#include <cstddef>

// Writes the name into the buffer and returns its length; 0 when the thread
// has no name.
size_t getThreadName(char *buffer, size_t size);
