#pragma once
// The descriptor side of the wait loop.

struct IoData;

// The wait pass's I/O step: 1 when an operation was served; otherwise it has
// slept up to the time-out.
int handleIoOperation(IoData *io, int timeout);
void destroyIoData(IoData *io);
