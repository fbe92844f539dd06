#pragma once
// Loading modules by path and finding symbols in them.

void *openSharedObject(const char *path);
void closeSharedObject(void *handle);
bool lookupSharedSymbol(void *handle, const char *name, void **address);
const char *findProgramSymbol(const void *address, unsigned *offset);
