#pragma once
// Reads, writes and pipes on plain file descriptors.
#include <sys/types.h>
#include <cstddef>

ssize_t readFileDescriptor(int fileDescriptor, void *buffer, size_t size);
ssize_t writeFileDescriptor(int fileDescriptor, const void *buffer, size_t size);
int makePipe(int *writeEnd, int *readEnd);
