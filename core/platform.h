#pragma once
// The POSIX platform layer's start-up hook and sleep.

void initializePlatform();
int sleepMicroseconds(int microseconds);
