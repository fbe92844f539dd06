#include "core/loop/io.h"

#include "core/timing.h"

struct IoData {};

int handleIoOperation(IoData *, int timeout) {
  approximateDelay(timeout);
  return 0;
}

void destroyIoData(IoData *io) { delete io; }
