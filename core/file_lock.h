#pragma once
// Advisory locks on open files.

int acquireFileLock(int fileDescriptor, int exclusive);
int attemptFileLock(int fileDescriptor, int exclusive);
int releaseFileLock(int fileDescriptor);
