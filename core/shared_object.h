#pragma once
// Loading modules by path and finding symbols in them.
#include "core/owned.h"

void *openSharedObject(const char *path);
void closeSharedObject(void *handle);
using OwnedSharedObject = Owned<void, closeSharedObject>;
bool lookupSharedSymbol(void *handle, const char *name, void **address);
const char *findProgramSymbol(const void *address, unsigned *offset);
